/*
 * Answers what hit testing asks about a UI object: which canvas it belongs to, which pixels it
 * covers and what the groups above it permit. Nothing is cached; the queries walk the transform
 * parents again, so a change of parent or setting counts at the next call. ScreenRect has two
 * paths, chosen by the root canvas: projection through a camera in world space, otherwise a sum of
 * local positions that takes the root to stand at the screen centre, where Canvas::Awake puts it.
 */
#include "platform/ui/Canvas.h"

#include <algorithm>

#include "platform/core/TypeBuilder.h"

namespace kw {

void RectTransform::Reflect(TypeBuilder<RectTransform>& t) {
    t.Field("sizeDelta", &RectTransform::sizeDelta);
    t.Field("pivot", &RectTransform::pivot);
}

void Canvas::Reflect(TypeBuilder<Canvas>& t) {
    t.Field("renderMode", &Canvas::renderMode);
    t.Field("sortingOrder", &Canvas::sortingOrder);
    t.Field("overrideSorting", &Canvas::overrideSorting);
    t.Field("worldCamera", &Canvas::worldCamera);
}

void CanvasGroup::Reflect(TypeBuilder<CanvasGroup>& t) {
    t.Field("alpha", &CanvasGroup::alpha);
    t.Field("interactable", &CanvasGroup::interactable);
    t.Field("blocksRaycasts", &CanvasGroup::blocksRaycasts);
    t.Field("ignoreParentGroups", &CanvasGroup::ignoreParentGroups);
}

Vector2 RectTransform::anchoredPosition() const {
    Vector3 p = transform()->localPosition();
    return {p.x, p.y};
}

// Only x and y are replaced; z is kept, so depth set through SetAnchoredPosition3D survives. A NaN
// or infinite value is logged and leaves the position as it was.
void RectTransform::SetAnchoredPosition(Vector2 p) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
        world()->log().Error("RectTransform: refused a non-finite anchored position on '" + name() + "'");
        return;
    }
    Vector3 l = transform()->localPosition();
    transform()->SetLocalPosition({p.x, p.y, l.z});
}

Vector3 RectTransform::anchoredPosition3D() const { return transform()->localPosition(); }

void RectTransform::SetAnchoredPosition3D(Vector3 p) {
    if (!p.IsFinite()) {
        world()->log().Error("RectTransform: refused a non-finite anchored position on '" + name() + "'");
        return;
    }
    transform()->SetLocalPosition(p);
}

void Canvas::Awake() {
    // Nested canvases keep their own placement, since ScreenRect adds their local position like
    // that of other objects; a root is centred, for example at (960, 540) on a 1920 by 1080
    // screen.
    if (renderMode == RenderMode::WorldSpace || !isRootCanvas()) return;
    const AppState& app = world()->app();
    transform()->SetPositionAndRotation({app.screenWidth * 0.5f, app.screenHeight * 0.5f, 0}, Quaternion::identity());
    transform()->SetLocalScale({1, 1, 1});
}

bool Canvas::isRootCanvas() const {
    for (Transform* t = transform()->parent(); t; t = t->parent())
        if (t->gameObject()->GetComponent<Canvas>()) return false;
    return true;
}

Canvas* Canvas::rootCanvas() const {
    Canvas* root = const_cast<Canvas*>(this);
    for (Transform* t = transform()->parent(); t; t = t->parent())
        if (Canvas* c = t->gameObject()->GetComponent<Canvas>()) root = c;
    return root;
}

namespace ui {

Canvas* FindCanvas(const GameObject* go) {
    // The nearest canvas decides alone: if it is disabled the result is null, even when an enabled
    // canvas lies further up.
    for (Transform* t = go->transform(); t; t = t->parent())
        if (Canvas* c = t->gameObject()->GetComponent<Canvas>()) return c->enabled() ? c : nullptr;
    return nullptr;
}

Canvas* SortingCanvas(const GameObject* go) {
    Canvas* found = nullptr;
    for (Transform* t = go->transform(); t; t = t->parent()) {
        if (Canvas* c = t->gameObject()->GetComponent<Canvas>()) {
            if (c->overrideSorting && !found) return c;
            found = c;
        }
    }
    return found;
}

namespace {
// The root canvas of an object and the chain of transforms from the object up to (excluding) it.
Canvas* RootCanvasOf(const GameObject* go) {
    Canvas* root = nullptr;
    for (Transform* t = go->transform(); t; t = t->parent())
        if (Canvas* c = t->gameObject()->GetComponent<Canvas>()) root = c;
    return root;
}
}  // namespace

bool ScreenRect(const GameObject* go, Rect& out) {
    Canvas* root = RootCanvasOf(go);
    if (!root) return false;
    World* w = go->world();
    const float sw = static_cast<float>(w->app().screenWidth);
    const float sh = static_cast<float>(w->app().screenHeight);
    if (root->renderMode == RenderMode::WorldSpace) {
        const RectTransform* rt = go->GetComponent<RectTransform>();
        if (!rt) return false;
        Camera* cam = root->worldCamera.get();
        if (!cam) cam = Camera::main();
        if (!cam) return false;
        Rect r = rt->rect();
        float minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
        // All four corners are projected because rotation or perspective can make a different one
        // extreme on each side; the result is their axis-aligned bounding box.
        const Vector2 corners[4] = {{r.xMin(), r.yMin()}, {r.xMax(), r.yMin()}, {r.xMin(), r.yMax()}, {r.xMax(), r.yMax()}};
        for (const Vector2& c : corners) {
            Vector3 s = cam->WorldToScreenPoint(go->transform()->TransformPoint({c.x, c.y, 0}));
            // One corner level with or behind the camera refuses the whole rectangle, because its
            // projected point would spoil the bounds.
            if (s.z <= 0) return false;
            minX = std::min(minX, s.x); maxX = std::max(maxX, s.x);
            minY = std::min(minY, s.y); maxY = std::max(maxY, s.y);
        }
        out = {minX, minY, maxX - minX, maxY - minY};
        return true;
    }
    // The root canvas is the whole screen whatever its sizeDelta, and needs no RectTransform here.
    if (go == root->gameObject()) {
        out = {0, 0, sw, sh};
        return true;
    }
    const RectTransform* rt = go->GetComponent<RectTransform>();
    if (!rt) return false;
    Rect r = rt->rect();
    Vector2 a{r.xMin(), r.yMin()}, b{r.xMax(), r.yMax()};
    // Up the chain: scale then offset by each local position, until the root canvas.
    for (const Transform* t = go->transform(); t && t->gameObject() != root->gameObject(); t = t->parent()) {
        // A 100 by 100 widget with a centred pivot at (10, 20) goes from corners (-50, -50) and
        // (50, 50) to (-40, -30) and (60, 70); adding the centre of a 1920 by 1080 screen gives
        // (920, 510) and (1020, 610).
        Vector3 s = t->localScale(), p = t->localPosition();
        a = {a.x * s.x + p.x, a.y * s.y + p.y};
        b = {b.x * s.x + p.x, b.y * s.y + p.y};
    }
    Vector2 centre{sw * 0.5f, sh * 0.5f};
    a += centre;
    b += centre;
    // A negative scale can swap the two corners, so the lower value is picked per axis and the
    // size is taken as absolute.
    out = {std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x), std::fabs(b.y - a.y)};
    return true;
}

float GroupAlpha(const GameObject* go) {
    float a = 1.0f;
    for (Transform* t = go->transform(); t; t = t->parent()) {
        if (CanvasGroup* g = t->gameObject()->GetComponent<CanvasGroup>(); g && g->enabled()) {
            // A group that ignores its parents still applies its own alpha before the walk ends:
            // 0.8 under a 0.5 group gives 0.4, or 0.8 when the inner one ignores parents. A
            // disabled group is passed over, its ignoreParentGroups included.
            a *= g->alpha;
            if (g->ignoreParentGroups) break;
        }
    }
    return a;
}

bool GroupsAllowRaycast(const GameObject* go) {
    for (Transform* t = go->transform(); t; t = t->parent()) {
        if (CanvasGroup* g = t->gameObject()->GetComponent<CanvasGroup>(); g && g->enabled()) {
            if (!g->blocksRaycasts) return false;
            if (g->ignoreParentGroups) break;
        }
    }
    return true;
}

bool GroupsAllowInteraction(const GameObject* go) {
    for (Transform* t = go->transform(); t; t = t->parent()) {
        if (CanvasGroup* g = t->gameObject()->GetComponent<CanvasGroup>(); g && g->enabled()) {
            if (!g->interactable) return false;
            if (g->ignoreParentGroups) break;
        }
    }
    return true;
}

}  // namespace ui

}  // namespace kw
