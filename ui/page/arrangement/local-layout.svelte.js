// The positions the editor shows over the engine's layout: the computer being moved, and every
// saved arrangement until the engine's layout has caught up with it.
//
// Each save makes the engine raise the layout's revision by one, so the editor waits for the
// revision it was at plus one per save under way. Waiting only for the first save's revision
// would let its snapshot drop the newer positions of a second save still on its way, and the
// computer would jump back before it jumped forward again.

export class LocalLayout {
  // Device id → position overriding the snapshot's.
  positions = $state.raw({});
  #awaitedRev = null;

  move(id, pos) {
    this.positions = { ...this.positions, [id]: pos };
  }

  // The positions being saved while the layout stands at revision `rev`.
  saving(positions, rev) {
    this.positions = positions;
    this.#awaitedRev = Math.max(this.#awaitedRev ?? rev, rev) + 1;
  }

  // The engine did not take a save: the drawing returns to its layout.
  failed() {
    this.positions = {};
    this.#awaitedRev = null;
  }

  // A snapshot at layout revision `rev`. Once every save is in it, the engine's layout is shown;
  // the computer being dragged (`keep`) stays under the pointer.
  seen(rev, keep = null) {
    if (this.#awaitedRev === null || !(rev >= this.#awaitedRev)) return;
    this.#awaitedRev = null;
    this.positions = keep && this.positions[keep] ? { [keep]: this.positions[keep] } : {};
  }
}
