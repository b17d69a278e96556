// Canvases and the layout data of UI objects. A UI object's anchored position is its transform's local
// position (x, y); its rectangle is sizeDelta around the pivot. A root screen-space canvas covers the
// screen (pixels from the bottom-left corner) and is placed at the screen centre, so a widget's world
// position is its screen position; a world-space canvas lies in the scene and is projected through its
// camera for hit testing.
#pragma once

#include "platform/core/Core.h"
#include "platform/render/Camera.h"

namespace kw {

class RectTransform : public Component {
    KW_COMPONENT(RectTransform, Component)
    Vector2 sizeDelta{100, 100};
    Vector2 pivot{0.5f, 0.5f};

    Vector2 anchoredPosition() const;
    void SetAnchoredPosition(Vector2 p);
    Vector3 anchoredPosition3D() const;
    void SetAnchoredPosition3D(Vector3 p);
    // The rectangle in the object's own space (pivot at the origin).
    Rect rect() const { return {-pivot.x * sizeDelta.x, -pivot.y * sizeDelta.y, sizeDelta.x, sizeDelta.y}; }
};

enum class RenderMode { ScreenSpaceOverlay = 0, ScreenSpaceCamera = 1, WorldSpace = 2 };

class Canvas : public Behaviour {
    KW_COMPONENT(Canvas, Behaviour)
    RenderMode renderMode = RenderMode::ScreenSpaceOverlay;
    int sortingOrder = 0;
    // A nested canvas sorts by its own order only when this is set (the open dropdown list does).
    bool overrideSorting = false;
    Handle<Camera> worldCamera;  // world-space canvases; the main camera when unset

    bool isRootCanvas() const;
    Canvas* rootCanvas() const;
    // A root screen-space canvas sits at the screen centre, so its widgets' world positions are pixels.
    void Awake() override;
};

// Alpha, interactability and raycast blocking for a subtree.
class CanvasGroup : public Behaviour {
    KW_COMPONENT(CanvasGroup, Behaviour)
    float alpha = 1.0f;
    bool interactable = true;
    bool blocksRaycasts = true;
    bool ignoreParentGroups = false;
};

namespace ui {
// The nearest enabled canvas at or above the object (null when it is on none).
Canvas* FindCanvas(const GameObject* go);
// The canvas whose order the object sorts by: the root canvas or the nearest overriding one.
Canvas* SortingCanvas(const GameObject* go);
// The object's rectangle in screen pixels; false when it has no rectangle or is behind the camera.
bool ScreenRect(const GameObject* go, Rect& out);
// Product of the alphas of the canvas groups above the object.
float GroupAlpha(const GameObject* go);
bool GroupsAllowRaycast(const GameObject* go);
bool GroupsAllowInteraction(const GameObject* go);
}  // namespace ui

}  // namespace kw
