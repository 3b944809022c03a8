// The settings sections in the order of the section list.
import ArrowLeftRight from '@lucide/svelte/icons/arrow-left-right';
import Clipboard from '@lucide/svelte/icons/clipboard';
import Command from '@lucide/svelte/icons/command';
import Folder from '@lucide/svelte/icons/folder';
import Info from '@lucide/svelte/icons/info';
import Keyboard from '@lucide/svelte/icons/keyboard';
import MousePointer from '@lucide/svelte/icons/mouse-pointer-2';
import ShieldCheck from '@lucide/svelte/icons/shield-check';
import SlidersHorizontal from '@lucide/svelte/icons/sliders-horizontal';
import Wrench from '@lucide/svelte/icons/wrench';
import AboutSection from './sections/AboutSection.svelte';
import AdvancedSection from './sections/AdvancedSection.svelte';
import ClipboardSection from './sections/ClipboardSection.svelte';
import FilesSection from './sections/FilesSection.svelte';
import GeneralSection from './sections/GeneralSection.svelte';
import KeyboardSection from './sections/KeyboardSection.svelte';
import MouseSection from './sections/MouseSection.svelte';
import NetworkSection from './sections/NetworkSection.svelte';
import ShortcutsSection from './sections/ShortcutsSection.svelte';
import SwitchingSection from './sections/SwitchingSection.svelte';

export const sections = [
  { id: 'general', label: 'General', icon: SlidersHorizontal, view: GeneralSection,
    description: 'Your computer’s name, how Quolla looks and how it starts.' },
  { id: 'switching', label: 'Switching', icon: ArrowLeftRight, view: SwitchingSection,
    description: 'When the cursor moves on to the next computer — and when it shouldn’t.' },
  { id: 'mouse', label: 'Mouse & Scrolling', icon: MousePointer, view: MouseSection,
    description: 'Pointer and scroll behaviour on the computers you control.' },
  { id: 'keyboard', label: 'Keyboard', icon: Keyboard, view: KeyboardSection,
    description: 'Keep your muscle memory when typing between a Mac and a PC.' },
  { id: 'shortcuts', label: 'Shortcuts', icon: Command, view: ShortcutsSection,
    description: 'Global shortcuts that work from whichever keyboard you’re using.' },
  { id: 'clipboard', label: 'Clipboard', icon: Clipboard, view: ClipboardSection,
    description: 'Copy on one computer, paste on another.' },
  { id: 'files', label: 'Files', icon: Folder, view: FilesSection,
    description: 'Where received files go and how transfers behave.' },
  { id: 'network', label: 'Network & Security', icon: ShieldCheck, view: NetworkSection,
    description: 'How computers find each other, and which ones you trust.' },
  { id: 'advanced', label: 'Advanced', icon: Wrench, view: AdvancedSection,
    description: 'Diagnostics for when something isn’t quite right.' },
  { id: 'about', label: 'About', icon: Info, view: AboutSection },
];

export const sectionById = (id) => sections.find((s) => s.id === id) ?? sections[0];
