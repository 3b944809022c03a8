import { mount } from 'svelte';
import './design/fonts.js';
import './design/tokens.css';
import './design/base.css';
import AppRoot from './frame/AppRoot.svelte';

mount(AppRoot, { target: document.getElementById('app') });
