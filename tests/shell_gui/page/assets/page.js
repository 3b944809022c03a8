// The shell tests' page: it speaks the bridge the way the real page does and records what it
// gets, so that a test can read it back.
window.received = [];
window.violations = [];
document.addEventListener("securitypolicyviolation", (e) =>
  window.violations.push({ directive: e.effectiveDirective, policy: e.originalPolicy }),
);
window.__quollaEvent = (name, payloadJson) => window.received.push({ name, payload: JSON.parse(payloadJson) });

window.call = async (command, args = {}) =>
  JSON.parse(await window.webkit.messageHandlers.quolla.postMessage({ command, args }));

// Listening from here on, the page takes what a second start left for it, as the real page does.
window.call("take_send_request").then(
  (paths) => (window.handedOver = paths),
  () => (window.handedOver = null),
);

// Inline code the page's policy must refuse: a script element added at run time, and eval.
const injected = document.createElement("script");
injected.textContent = "window.injectedRan = true;";
document.head.appendChild(injected);
try {
  window.evalResult = eval("1 + 1");
} catch (e) {
  window.evalResult = e.name;
}

window
  .call("get_state")
  .then((state) => {
    window.state = state;
    document.getElementById("status").textContent = `This is ${state.me.name}`;
    window.ready = true;
  })
  .catch((e) => {
    document.getElementById("status").textContent = String(e && e.message ? e.message : e);
    window.ready = true;
  });
