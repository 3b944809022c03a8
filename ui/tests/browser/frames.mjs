// Holds back the page's animation frames, as a busy machine does: what the page leaves for its
// next frame has not happened yet when a check acts, however fast or slow the machine is.

// Returns the function that lets the held frames run.
export async function holdFrames(page) {
  await page.evaluate(() => {
    const request = window.requestAnimationFrame;
    const cancel = window.cancelAnimationFrame;
    const held = new Map();
    let last = 0;
    window.requestAnimationFrame = (callback) => {
      last -= 1; // apart from the browser's own ids, which are positive
      held.set(last, callback);
      return last;
    };
    window.cancelAnimationFrame = (id) => (held.delete(id) ? undefined : cancel(id));
    window.quollaReleaseFrames = () => {
      window.requestAnimationFrame = request;
      window.cancelAnimationFrame = cancel;
      for (const callback of held.values()) request(callback);
    };
  });
  return () => page.evaluate(() => window.quollaReleaseFrames());
}

// Plays the animations the page starts from now on at `rate` times their own speed, as a machine
// that draws late does: a closing animation is still running when a check acts during it, however
// slow the machine. Returns the function that gives them their own speed again.
export async function slowAnimations(page, rate) {
  await page.evaluate((rate) => {
    const animate = Element.prototype.animate;
    const slowed = new Set();
    Element.prototype.animate = function (...args) {
      const animation = animate.apply(this, args);
      animation.playbackRate = rate;
      slowed.add(animation);
      return animation;
    };
    window.quollaOwnSpeed = () => {
      Element.prototype.animate = animate;
      for (const animation of slowed) animation.playbackRate = 1;
    };
  }, rate);
  return () => page.evaluate(() => window.quollaOwnSpeed());
}
