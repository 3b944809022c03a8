/*
 * Implements device placement, building the plane, and pointer motion across screens.
 * place_new_devices writes positions into the layout. world_offsets turns those positions and each
 * device's screen bounding box into per-device offsets and plane screens. The pointer queries then
 * read that World. Two helpers are shared: clamp_into pins a coordinate to the pixels of a
 * half-open span, and holding_or_nearest picks the rectangle that holds a point, else the nearest
 * one. Only place_new_devices and the EdgeDirections members change anything; every other function
 * only reads its arguments and returns a value.
 */
#include "quolla-core/world.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace quolla {

namespace {

// v moved into the pixels from `lo` to `end` - 1 (at least `lo`); a NaN goes to `lo`. The
// argument order of max/min matters: each returns its first argument when a comparison fails.
double clamp_into(double v, double lo, double end) {
  // The last pixel is end - 1, but never below lo, so a span under one pixel collapses to lo. For
  // example, with lo 0 and end 1920: 2000 gives 1919, -5 gives 0, and 1919.5 gives 1919.
  const double last = std::max(lo, end - 1);
  return std::min(last, std::max(lo, v));
}

// The squared distance from the point to the rectangle's nearest pixel. A point just past the
// right edge at x = 1920 of a 0..1920 rectangle lies 1 away, because it is clamped to column 1919.
double distance_sq(const Rect& rect, double x, double y) {
  const Point c = clamp_to_screen(rect, x, y);
  return (c.x - x) * (c.x - x) + (c.y - y) * (c.y - y);
}

// The first item whose rectangle holds the point, else the one nearest to it, the earliest on
// equal distances; `rect_of` gives none for items to pass over.
template <class T, class RectOf>
const T* holding_or_nearest(std::span<const T> items, RectOf rect_of, double x, double y) {
  // nearest_distance is read only once nearest is set, so its starting value never matters. The
  // strict comparison below keeps the earlier item on ties.
  const T* nearest = nullptr;
  double nearest_distance = 0;
  for (const T& item : items) {
    const std::optional<Rect> rect = rect_of(item);
    if (!rect) continue;
    if (rect->contains(x, y)) return &item;
    const double distance = distance_sq(*rect, x, y);
    if (nearest == nullptr || distance < nearest_distance) {
      nearest = &item;
      nearest_distance = distance;
    }
  }
  return nearest;
}

}  // namespace

std::optional<Rect> bounding_box(std::span<const Screen> screens) {
  if (screens.empty()) return std::nullopt;
  // The box starts as the first screen's corner. The loop visits that screen too, so its far edges
  // are taken in. For example, (0,0,1920,1080) with (1920,0,1280,1024) gives (0,0,3200,1080).
  double left = screens.front().x;
  double top = screens.front().y;
  double right = left;
  double bottom = top;
  for (const Screen& s : screens) {
    // One unusable screen voids the whole box, so the device is left out of the plane.
    if (!is_usable_screen(s)) return std::nullopt;
    left = std::min(left, s.x);
    top = std::min(top, s.y);
    right = std::max(right, s.x + s.width);
    bottom = std::max(bottom, s.y + s.height);
  }
  const Rect box{left, top, right - left, bottom - top};
  // Huge but finite coordinates can still overflow into an infinite size.
  if (!std::isfinite(box.width) || !std::isfinite(box.height)) return std::nullopt;
  return box;
}

bool place_new_devices(Layout& layout, std::span<const DeviceBox> devices) {
  auto& positions = layout.positions;
  std::vector<const DeviceBox*> fresh;
  for (const DeviceBox& d : devices) {
    if (!positions.contains(d.device_id)) fresh.push_back(&d);
  }
  // A stable sort by id keeps duplicate entries in list order, so the first copy of an id is the
  // one placed.
  std::stable_sort(fresh.begin(), fresh.end(),
                   [](const DeviceBox* a, const DeviceBox* b) { return a->device_id < b->device_id; });

  const auto usable = [](const DeviceBox& d) { return is_usable_length(d.width) && is_usable_length(d.height); };
  bool added = false;
  for (const DeviceBox* d : fresh) {
    // A device listed twice is placed once; one without a usable size stays unplaced.
    if (!usable(*d) || positions.contains(d->device_id)) continue;
    // The union is rebuilt for each new device from the positions as they stand, so it includes
    // devices placed earlier in this same call. Each new device therefore goes to the right of the
    // one before.
    std::optional<Rect> placed;  // the union of the listed devices placed so far
    for (const DeviceBox& other : devices) {
      const auto it = positions.find(other.device_id);
      // Only listed devices count. The union uses each DeviceBox's width and height at its stored
      // position, and skips entries whose size or position cannot be measured.
      if (it == positions.end() || !usable(other) || !is_finite_pos(it->second)) continue;
      const Pos& p = it->second;
      if (!placed) {
        placed = Rect{p.x, p.y, other.width, other.height};
        continue;
      }
      const double left = std::min(placed->x, p.x);
      const double top = std::min(placed->y, p.y);
      const double right = std::max(placed->x + placed->width, p.x + other.width);
      const double bottom = std::max(placed->y + placed->height, p.y + other.height);
      placed = Rect{left, top, right - left, bottom - top};
    }
    // With nothing placed yet, the device keeps Pos's default coordinates.
    Pos pos;
    if (placed) {
      pos.x = placed->x + placed->width;
      // The device is centred vertically on the union. For example, a union (0,0,3200,1080) and a
      // height of 1440 give x 3200 and y round(-180) = -180. A height of 1081 gives y round(-0.5)
      // = -1.
      pos.y = std::round(placed->y + (placed->height - d->height) / 2);  // halves away from 0
    }
    // Sums of huge finite values can still overflow into infinity. Such a device stays unplaced
    // rather than stored.
    if (!is_finite_pos(pos)) continue;
    positions.emplace(d->device_id, pos);
    added = true;
  }
  return added;
}

World world_offsets(const std::map<std::string, Pos>& positions, std::span<const DeviceScreens> devices) {
  World world;
  for (const DeviceScreens& device : devices) {
    // positions has no transparent comparator, so the view must become a string to look it up.
    const auto pos = positions.find(std::string(device.device_id));
    if (pos == positions.end() || !is_finite_pos(pos->second)) continue;
    const std::optional<Rect> box = bounding_box(device.screens);
    if (!box) continue;
    // The offset moves the device's bounding-box corner onto its layout position. For example,
    // position (3200,-180) with a box at (0,0) gives offset (3200,-180), and a screen at (1920,0)
    // lands at (5120,-180) in the plane.
    const World::Offset offset{pos->second.x - box->x, pos->second.y - box->y};
    // Each screen's far corner is checked after the offset, so no plane coordinate is infinite.
    const bool finite = std::all_of(device.screens.begin(), device.screens.end(), [&](const Screen& s) {
      return std::isfinite(s.x + offset.dx + s.width) && std::isfinite(s.y + offset.dy + s.height);
    });
    if (!finite) continue;

    // A device listed again replaces its earlier screens too, so that every screen in the list
    // agrees with its device's offset.
    const std::string id(device.device_id);
    // insert_or_assign reports false when the id was already present. The old screens are then
    // removed before the new ones are added.
    if (!world.offsets.insert_or_assign(id, offset).second) {
      std::erase_if(world.screens, [&](const WorldScreen& ws) { return ws.device_id == id; });
    }
    for (const Screen& s : device.screens) {
      // The plane copy keeps the same width and height: the plane has no scaling.
      world.screens.push_back(
          WorldScreen{id, s.x, s.y, s.width, s.height, s.x + offset.dx, s.y + offset.dy, s.width, s.height});
    }
  }
  return world;
}

Point clamp_to_screen(const Rect& rect, double x, double y) {
  return {clamp_into(x, rect.x, rect.x + rect.width), clamp_into(y, rect.y, rect.y + rect.height)};
}

Point clamp_to_screens(std::span<const Screen> screens, double x, double y) {
  const Screen* s = holding_or_nearest(
      screens,
      [](const Screen& s) {
        return std::optional<Rect>(Rect{s.x, s.y, s.width, s.height});
      },
      x, y);
  if (s == nullptr) return {x, y};
  const Rect rect{s->x, s->y, s->width, s->height};
  // A point the chosen screen holds is returned as is. clamp_to_screen would pull a fractional
  // point in the last column, such as 1919.5, down to 1919.
  return rect.contains(x, y) ? Point{x, y} : clamp_to_screen(rect, x, y);
}

const WorldScreen* screen_at(const World& world, std::string_view device_id, double x, double y) {
  return holding_or_nearest(
      std::span<const WorldScreen>(world.screens),
      [&](const WorldScreen& ws) {
        // Only this device's screens compete, measured in its own pixels. With no such screen the
        // result is null.
        return ws.device_id == device_id ? std::optional<Rect>(ws.own_rect()) : std::nullopt;
      },
      x, y);
}

EdgeDirections::EdgeDirections(std::initializer_list<EdgeDirection> directions) {
  for (EdgeDirection d : directions) push_back(d);
}

void EdgeDirections::push_back(EdgeDirection direction) {
  // Debug builds stop on a third direction. Otherwise it is dropped and the first two are kept.
  assert(size_ < items_.size());
  if (size_ < items_.size()) items_[size_++] = direction;
}

bool EdgeDirections::operator==(const EdgeDirections& other) const {
  // Only the first size_ entries are compared, so unused slots never affect equality.
  return std::equal(begin(), end(), other.begin(), other.end());
}

MoveResult move_pointer(std::span<const Rect> screens, double x, double y, double dx, double dy) {
  using Inside = MoveResult::Inside;
  // With no screens, the motion is ignored and the point stays where it was.
  if (screens.empty()) return {Inside{x, y}};
  const Point n{x + dx, y + dy};
  for (const Rect& r : screens) {
    if (r.contains(n.x, n.y)) return {Inside{n.x, n.y}};
  }
  // The screen is chosen by the starting point, not the moved one: the screen the pointer is
  // leaving. The span is not empty, and every rectangle is offered, so the result is never null.
  const Rect& s = *holding_or_nearest(
      screens, [](const Rect& r) { return std::optional<Rect>(r); }, x, y);
  const Point c = clamp_to_screen(s, n.x, n.y);
  // clamp_into sends NaN and -infinity to the first pixel and +infinity to the last, so the point
  // stays on s.
  if (!std::isfinite(n.x) || !std::isfinite(n.y)) return {Inside{c.x, c.y}};

  // Slide into a neighbour beside, then above or below, keeping the other coordinate on s.
  const auto other_holds = [&](double px, double py) {
    return std::any_of(screens.begin(), screens.end(), [&](const Rect& r) { return r != s && r.contains(px, py); });
  };
  // This lets a diagonal motion off one side continue into a neighbour. The other coordinate is
  // kept pinned to s, for example when the neighbour is shorter than s.
  if (dx != 0 && other_holds(n.x, c.y)) return {Inside{n.x, c.y}};
  if (dy != 0 && other_holds(c.x, n.y)) return {Inside{c.x, n.y}};

  // How far past s's outermost pixels the point went, per axis.
  struct Overshoot {
    EdgeDirection direction;
    double amount;
  };
  std::optional<Overshoot> horizontal;
  // Overshoot on the right and bottom is measured from the last pixel. For s (0,0,1920,1080) and n
  // (1925,1090), the horizontal amount is 6 and the vertical amount is 11, so the directions are
  // down, then right, and the point is (1919,1079).
  if (n.x >= s.x + s.width) {
    horizontal = Overshoot{EdgeDirection::right, n.x - (s.x + s.width - 1)};
  } else if (n.x < s.x) {
    horizontal = Overshoot{EdgeDirection::left, s.x - n.x};
  }
  std::optional<Overshoot> vertical;
  if (n.y >= s.y + s.height) {
    vertical = Overshoot{EdgeDirection::down, n.y - (s.y + s.height - 1)};
  } else if (n.y < s.y) {
    vertical = Overshoot{EdgeDirection::up, s.y - n.y};
  }
  // Larger overshoot first; on equal amounts the horizontal side stays first.
  const bool vertical_first = horizontal && vertical && vertical->amount > horizontal->amount;
  EdgeDirections directions;
  if (vertical_first) directions.push_back(vertical->direction);
  if (horizontal) directions.push_back(horizontal->direction);
  if (vertical && !vertical_first) directions.push_back(vertical->direction);
  return {MoveResult::Edge{directions, c.x, c.y}};
}

std::optional<Landing> cross_edge(const World& world, const WorldScreen& from, EdgeDirection direction, double x,
                                  double y, bool proportional) {
  const auto from_offset = world.offsets.find(from.device_id);
  if (from_offset == world.offsets.end()) return std::nullopt;

  // Left and right edges run along y, up and down edges along x.
  const bool sideways = direction == EdgeDirection::left || direction == EdgeDirection::right;
  const Rect source = from.world_rect();
  const double source_start = sideways ? source.y : source.x;
  const double source_end = source_start + (sideways ? source.height : source.width);
  // The pointer's coordinate along the edge, moved from its device's own pixels into the plane.
  const double along_edge = sideways ? y + from_offset->second.dy : x + from_offset->second.dx;
  double side = 0;
  switch (direction) {
    // side is the plane line the edge sits on. For right and down it is one past the last pixel.
    case EdgeDirection::left: side = source.x; break;
    case EdgeDirection::right: side = source.x + source.width; break;
    case EdgeDirection::up: side = source.y; break;
    case EdgeDirection::down: side = source.y + source.height; break;
  }

  struct Candidate {
    double gap;    // across the edge, 0 when overlapping
    double along;  // from the pointer to the candidate's span
  };
  const auto candidate = [&](const WorldScreen& ws) -> std::optional<Candidate> {
    if (ws.device_id == from.device_id) return std::nullopt;
    const Rect r = ws.world_rect();
    bool beyond = false;
    double gap = 0;
    switch (direction) {
      case EdgeDirection::left:
        // A screen counts only when its centre lies past the edge line. Its gap is negative when
        // it overlaps the source and is raised to 0 below.
        beyond = r.x + r.width / 2 < side;
        gap = side - (r.x + r.width);
        break;
      case EdgeDirection::right:
        beyond = r.x + r.width / 2 > side;
        gap = r.x - side;
        break;
      case EdgeDirection::up:
        beyond = r.y + r.height / 2 < side;
        gap = side - (r.y + r.height);
        break;
      case EdgeDirection::down:
        beyond = r.y + r.height / 2 > side;
        gap = r.y - side;
        break;
    }
    const double start = sideways ? r.y : r.x;
    const double end = start + (sideways ? r.height : r.width);
    // The screen must share a positive length of the edge's span. Screens that only touch at a
    // corner are not candidates.
    if (!beyond || !(std::min(end, source_end) - std::max(start, source_start) > 0)) {
      return std::nullopt;
    }
    // along is 0 inside the candidate's span, else the distance to its nearest pixel. For example,
    // with span [0,1080) and along_edge 1100, it is 1100 - 1080 + 1 = 21.
    const double along = along_edge < start ? start - along_edge : along_edge >= end ? along_edge - end + 1 : 0;
    return Candidate{std::max(gap, 0.0), along};
  };

  // Screens touching the edge or within two pixels of the nearest compete on the distance
  // along it; the earliest wins ties.
  std::optional<double> nearest_gap;
  for (const WorldScreen& ws : world.screens) {
    if (const auto c = candidate(ws); c && (!nearest_gap || c->gap < *nearest_gap)) {
      nearest_gap = c->gap;
    }
  }
  if (!nearest_gap) return std::nullopt;
  // Gaps up to two pixels beyond the smallest still compete. For example, with a smallest gap of
  // 0, a screen with gap 1.5 stays in and one with gap 3 does not.
  const double limit = *nearest_gap + 2;
  const WorldScreen* target = nullptr;
  double target_along = 0;
  for (const WorldScreen& ws : world.screens) {
    const auto c = candidate(ws);
    if (!c || c->gap > limit) continue;
    if (target == nullptr || c->along < target_along) {
      target = &ws;
      target_along = c->along;
    }
  }
  // target is set here: the smallest gap came from some candidate, and that candidate passes the
  // limit.
  const auto target_offset = world.offsets.find(target->device_id);
  if (target_offset == world.offsets.end()) return std::nullopt;

  const Rect t = target->world_rect();
  const double start = sideways ? t.y : t.x;
  const double end = start + (sideways ? t.height : t.width);
  double landing_along = along_edge;
  if (proportional) {
    // The fraction is taken over the source span, and the span is floored at one pixel so the
    // division never uses zero. For example, along 540 on a source span of 0..1080 gives 0.5,
    // which becomes 720 on a target span of 0..1440.
    const double fraction = (along_edge - source_start) / std::max(source_end - source_start, 1.0);
    landing_along = start + std::min(1.0, std::max(0.0, fraction)) * (end - start);
  }
  landing_along = clamp_into(landing_along, start, end);

  // The third pixel from the side entered, kept on screens narrower than three pixels.
  double landing_across = 0;
  switch (direction) {
    case EdgeDirection::left: landing_across = t.x + t.width - 3; break;
    // Entering from the left lands on column t.x + 2. On a screen two pixels wide, the clamp pulls
    // this back to t.x + 1.
    case EdgeDirection::right: landing_across = t.x + 2; break;
    case EdgeDirection::up: landing_across = t.y + t.height - 3; break;
    case EdgeDirection::down: landing_across = t.y + 2; break;
  }
  landing_across = sideways ? clamp_into(landing_across, t.x, t.x + t.width)
                            : clamp_into(landing_across, t.y, t.y + t.height);

  const Point world_point = sideways ? Point{landing_across, landing_along} : Point{landing_along, landing_across};
  // The target device's offset is subtracted, so the landing is in that device's own desktop
  // pixels.
  return Landing{target->device_id, world_point.x - target_offset->second.dx, world_point.y - target_offset->second.dy};
}

}  // namespace quolla
