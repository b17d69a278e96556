// Pointer events for the UI. The input facility (or a test) feeds pointer downs, moves and ups in screen
// pixels; the UI system runs them in the frame's UI phase: hit testing picks the topmost raycast target
// (overlay canvases above the others, then the higher sort order, then the later object in hierarchy
// order), and handlers are looked up from the hit object towards the root, as components implementing
// the handler interfaces below. Tests can also click or press an object by name, bypassing hit testing.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/core/Core.h"

namespace kw {

class Graphic;
class InputField;

struct PointerEventData {
    int pointerId = -1;  // -1 the mouse, 0.. touches
    Vector2 position{};
    Vector2 delta{};
    Vector2 pressPosition{};
    Handle<GameObject> pointerEnter;     // what the pointer is over
    Handle<GameObject> pointerPress;     // the object that took the press
    Handle<GameObject> rawPointerPress;  // the object hit by the press
    Handle<GameObject> pointerDrag;
    Handle<GameObject> pointerClick;  // the click handler found at the press
    bool dragging = false;
    bool eligibleForClick = false;
    bool pressed = false;
};

class IPointerDownHandler {
public:
    virtual ~IPointerDownHandler() = default;
    virtual void OnPointerDown(PointerEventData& e) = 0;
};
class IPointerUpHandler {
public:
    virtual ~IPointerUpHandler() = default;
    virtual void OnPointerUp(PointerEventData& e) = 0;
};
class IPointerClickHandler {
public:
    virtual ~IPointerClickHandler() = default;
    virtual void OnPointerClick(PointerEventData& e) = 0;
};
class IPointerEnterHandler {
public:
    virtual ~IPointerEnterHandler() = default;
    virtual void OnPointerEnter(PointerEventData& e) = 0;
};
class IPointerExitHandler {
public:
    virtual ~IPointerExitHandler() = default;
    virtual void OnPointerExit(PointerEventData& e) = 0;
};
class IBeginDragHandler {
public:
    virtual ~IBeginDragHandler() = default;
    virtual void OnBeginDrag(PointerEventData& e) = 0;
};
class IDragHandler {
public:
    virtual ~IDragHandler() = default;
    virtual void OnDrag(PointerEventData& e) = 0;
};
class IEndDragHandler {
public:
    virtual ~IEndDragHandler() = default;
    virtual void OnEndDrag(PointerEventData& e) = 0;
};

// Scene-bound pointer triggers on an object (on-screen buttons held and released).
class EventTrigger : public Behaviour,
                     public IPointerDownHandler,
                     public IPointerUpHandler,
                     public IPointerClickHandler,
                     public IPointerEnterHandler,
                     public IPointerExitHandler,
                     public IBeginDragHandler,
                     public IDragHandler,
                     public IEndDragHandler {
    KW_COMPONENT(EventTrigger, Behaviour)
    Event<> onPointerDown, onPointerUp, onPointerClick, onPointerEnter, onPointerExit, onBeginDrag, onDrag, onEndDrag;
    void OnPointerDown(PointerEventData&) override { onPointerDown.Invoke(); }
    void OnPointerUp(PointerEventData&) override { onPointerUp.Invoke(); }
    void OnPointerClick(PointerEventData&) override { onPointerClick.Invoke(); }
    void OnPointerEnter(PointerEventData&) override { onPointerEnter.Invoke(); }
    void OnPointerExit(PointerEventData&) override { onPointerExit.Invoke(); }
    void OnBeginDrag(PointerEventData&) override { onBeginDrag.Invoke(); }
    void OnDrag(PointerEventData&) override { onDrag.Invoke(); }
    void OnEndDrag(PointerEventData&) override { onEndDrag.Invoke(); }
};

// One hit of a UI raycast.
struct UIRaycastHit {
    Graphic* graphic = nullptr;
    GameObject* gameObject = nullptr;
    int sortingOrder = 0;
};

// Immediate-mode GUI calls of one drawing pass.
struct GuiEntry {
    enum class Kind { Label, Button };
    Kind kind = Kind::Label;
    Rect rect;
    std::string text;
};

// Components drawing immediate-mode GUI. They take part in the GUI pass (after LateUpdate) from their
// first enable on; a subclass overriding OnEnable calls GuiBehaviour::OnEnable().
class GuiBehaviour : public Behaviour {
    KW_COMPONENT(GuiBehaviour, Behaviour)
    virtual void OnGUI() {}
    void OnEnable() override;
};

class UISystem : public WorldSystem {
public:
    int order() const override { return 10; }
    void OnFrameUI() override;
    void OnFrameEnd() override;
    void OnObjectFreed(GameObject* go) override;

    // Pointer input, run in the next UI phase in the order given. Touch ids are 0 and up; -1 is the mouse.
    void InjectPointerDown(Vector2 position, int pointerId = -1);
    void InjectPointerMove(Vector2 position, int pointerId = -1);
    void InjectPointerUp(Vector2 position, int pointerId = -1);
    // Typed text for the focused input field ('\b' removes the last character, '\n' ends the edit).
    void InjectText(const std::string& text);

    // By object name or path (active objects), at once: press, release, or both (a click). False with a
    // log line when the object is missing or inactive.
    bool Click(const std::string& name);
    bool Press(const std::string& name);
    bool Release(const std::string& name);
    bool Click(GameObject* go);
    bool Press(GameObject* go);
    bool Release(GameObject* go);

    // Raycast targets under a screen point, topmost first.
    std::vector<UIRaycastHit> RaycastAll(Vector2 position);
    GameObject* TopmostAt(Vector2 position);

    // The focused input field, if any.
    InputField* focusedInput() const;
    void Focus(InputField* f);
    void Unfocus(InputField* f);

    // Pixels a pressed pointer moves before a drag begins.
    float dragThreshold = 10.0f;

    // The last completed immediate-mode GUI pass and its frame.
    const std::vector<GuiEntry>& guiEntries() const { return gui_; }
    uint64_t guiFrame() const { return guiFrame_; }
    bool GuiHasLabel(const std::string& text) const;
    void RecordGui(GuiEntry e);
    bool GuiClickedIn(const Rect& r) const;

    // Bookkeeping for components.
    void AddGraphic(Graphic* g);
    void RemoveGraphic(Graphic* g);
    void AddFade(Graphic* g);
    void AddGui(GuiBehaviour* g);

private:
    enum class PointerOp { Down, Move, Up };
    struct Queued {
        PointerOp op;
        Vector2 position;
        int id;
    };
    PointerEventData& PointerState(int id);
    void ProcessDown(PointerEventData& e, GameObject* hit);
    void ProcessMove(PointerEventData& e, GameObject* hit);
    void ProcessUp(PointerEventData& e, GameObject* hit);
    void UpdateHover(PointerEventData& e, GameObject* hit);
    void RunFades();
    void ApplyText();

    std::vector<Handle<Graphic>> graphics_;
    std::vector<Handle<Graphic>> fades_;
    std::vector<Queued> queue_;
    std::deque<PointerEventData> pointers_;  // stable references while handlers run
    std::string pendingText_;
    Handle<InputField> focused_;
    std::vector<Handle<GuiBehaviour>> guis_;
    std::vector<GuiEntry> gui_;
    std::vector<GuiEntry> guiBuilding_;
    uint64_t guiFrame_ = 0;
    struct ClickRecord {
        Vector2 down, up;
        uint64_t frame;
    };
    std::vector<ClickRecord> clicks_;
};

namespace UI {
// Through the current World.
UISystem& system();
}  // namespace UI

// Immediate-mode GUI, recorded per pass (rectangles in GUI pixels: origin top-left, y down).
namespace GUI {
void Label(const Rect& r, const std::string& text);
// True when a pointer was pressed and released inside the rectangle since the last pass.
bool Button(const Rect& r, const std::string& text);
}  // namespace GUI

// Walks from the object towards the root to the first object with an enabled handler of the interface and
// calls every such handler on it; returns that object (or null).
template <class I, class Fn>
GameObject* ExecuteHierarchy(GameObject* go, Fn fn) {
    for (Transform* t = go ? go->transform() : nullptr; t; t = t->parent()) {
        GameObject* g = t->gameObject();
        if (!g->activeInHierarchy()) continue;
        bool any = false;
        Handle<GameObject> keep(g);
        for (size_t i = 0; i < g->components().size(); ++i) {
            Component* c = g->components()[i].get();
            if (!c->enabled()) continue;
            if (I* h = dynamic_cast<I*>(c)) {
                any = true;
                fn(h);
                if (!keep) return nullptr;
            }
        }
        if (any) return g;
    }
    return nullptr;
}

// The object that would handle the interface for a hit, without calling it.
template <class I>
GameObject* FindEventHandler(GameObject* go) {
    for (Transform* t = go ? go->transform() : nullptr; t; t = t->parent()) {
        GameObject* g = t->gameObject();
        if (!g->activeInHierarchy()) continue;
        for (const auto& c : g->components())
            if (c->enabled() && dynamic_cast<I*>(c.get())) return g;
    }
    return nullptr;
}

}  // namespace kw
