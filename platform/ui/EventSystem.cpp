/*
 * Turns queued pointer and text input into events on UI objects. OnFrameUI steps the fades, takes
 * the queued events in order, finds the topmost object under each and hands it to ProcessDown,
 * ProcessMove or ProcessUp, which keep their state in one PointerEventData per pointer id; typed
 * text follows last, to the focused field. Press, Release and Click skip the queue and the hit
 * test and act at once. A completed press and release also leaves a click record, which
 * GUI::Button can test during the OnGUI calls of OnFrameEnd before the records are discarded.
 */
#include "platform/ui/EventSystem.h"

#include <algorithm>
#include <unordered_map>

#include "platform/core/TypeBuilder.h"
#include "platform/ui/Widgets.h"

namespace kw {

void EventTrigger::Reflect(TypeBuilder<EventTrigger>& t) {
    t.Field("onPointerDown", &EventTrigger::onPointerDown);
    t.Field("onPointerUp", &EventTrigger::onPointerUp);
    t.Field("onPointerClick", &EventTrigger::onPointerClick);
    t.Field("onPointerEnter", &EventTrigger::onPointerEnter);
    t.Field("onPointerExit", &EventTrigger::onPointerExit);
    t.Field("onBeginDrag", &EventTrigger::onBeginDrag);
    t.Field("onDrag", &EventTrigger::onDrag);
    t.Field("onEndDrag", &EventTrigger::onEndDrag);
}

void GuiBehaviour::Reflect(TypeBuilder<GuiBehaviour>&) {}
void GuiBehaviour::OnEnable() { world()->System<UISystem>().AddGui(this); }

UISystem& UI::system() { return World::Current()->System<UISystem>(); }

void UISystem::AddGraphic(Graphic* g) {
    if (g->registered_) return;
    g->registered_ = true;
    graphics_.emplace_back(g);
}
void UISystem::RemoveGraphic(Graphic* g) {
    if (!g->registered_) return;
    g->registered_ = false;
    std::erase(graphics_, Handle<Graphic>(g));
}
void UISystem::AddFade(Graphic* g) {
    Handle<Graphic> h(g);
    if (std::find(fades_.begin(), fades_.end(), h) == fades_.end()) fades_.push_back(h);
}
void UISystem::AddGui(GuiBehaviour* g) {
    Handle<GuiBehaviour> h(g);
    if (std::find(guis_.begin(), guis_.end(), h) == guis_.end()) guis_.push_back(h);
}
void UISystem::OnObjectFreed(GameObject*) {}

InputField* UISystem::focusedInput() const { return focused_.get(); }

void UISystem::Focus(InputField* f) {
    if (focused_ == f) return;
    // The old field must end its edit while it still holds the focus, because Unfocus ignores a
    // field that is not focused_.
    if (InputField* old = focused_.get()) Unfocus(old);
    focused_ = f;
}

void UISystem::Unfocus(InputField* f) {
    if (!f || focused_ != f) return;
    // Cleared before the callback, so an onEndEdit handler already sees no focus and a repeated
    // Unfocus from it does nothing.
    focused_.reset();
    f->onEndEdit.Invoke(f->text());
}

void UISystem::InjectPointerDown(Vector2 p, int id) { queue_.push_back({PointerOp::Down, p, id}); }
void UISystem::InjectPointerMove(Vector2 p, int id) { queue_.push_back({PointerOp::Move, p, id}); }
void UISystem::InjectPointerUp(Vector2 p, int id) { queue_.push_back({PointerOp::Up, p, id}); }
void UISystem::InjectText(const std::string& text) { pendingText_ += text; }

PointerEventData& UISystem::PointerState(int id) {
    for (auto& p : pointers_)
        if (p.pointerId == id) return p;
    pointers_.emplace_back();
    pointers_.back().pointerId = id;
    return pointers_.back();
}

// Returns the hits topmost first. Screen space goes before world space, then the higher sorting
// order, then the later root, then the later place in the hierarchy; each rule decides only when
// those before it tie.
std::vector<UIRaycastHit> UISystem::RaycastAll(Vector2 position) {
    struct Cand {
        UIRaycastHit hit;
        int overlay = 0;
        size_t rootIndex = 0;  // set once every candidate is known
        std::vector<int> path;
    };
    std::vector<Cand> cands;
    std::unordered_map<const GameObject*, size_t> rootOrder;
    bool dead = false;
    for (const auto& h : graphics_) {
        Graphic* g = h.get();
        if (!g) { dead = true; continue; }
        if (!g->raycastTarget || !g->isActiveAndEnabled()) continue;
        GameObject* go = g->gameObject();
        if (go->destroyPending() || !ui::FindCanvas(go) || !ui::GroupsAllowRaycast(go)) continue;
        Rect r;
        if (!ui::ScreenRect(go, r) || !r.Contains(position)) continue;
        Canvas* sorting = ui::SortingCanvas(go);
        Canvas* root = sorting->rootCanvas();
        Cand c;
        c.hit = {g, go, sorting->sortingOrder};
        c.overlay = root->renderMode == RenderMode::WorldSpace ? 0 : 1;
        // Sibling indices from the root down, compared as vectors: a parent at {0, 2} lies under
        // its child at {0, 2, 0}, and both lie under the next sibling at {0, 3}.
        for (const Transform* t = go->transform(); t; t = t->parent()) c.path.push_back(t->GetSiblingIndex());
        std::reverse(c.path.begin(), c.path.end());
        // The 0 only marks this root as wanted; its real index comes from one pass over the
        // world's objects, made when there is more than one candidate to sort.
        rootOrder[go->transform()->root()->gameObject()] = 0;
        cands.push_back(std::move(c));
    }
    if (dead) std::erase_if(graphics_, [](const Handle<Graphic>& h) { return !h; });
    if (cands.size() > 1) {
        // Roots drawn later (created later) lie on top of earlier ones with the same order.
        const auto& objs = world()->objects();
        for (size_t i = 0; i < objs.size(); ++i)
            if (objs[i]) {
                auto it = rootOrder.find(objs[i]);
                if (it != rootOrder.end()) it->second = i;
            }
        for (auto& c : cands) c.rootIndex = rootOrder[c.hit.gameObject->transform()->root()->gameObject()];
        std::stable_sort(cands.begin(), cands.end(), [](const Cand& a, const Cand& b) {
            if (a.overlay != b.overlay) return a.overlay > b.overlay;
            if (a.hit.sortingOrder != b.hit.sortingOrder) return a.hit.sortingOrder > b.hit.sortingOrder;
            if (a.rootIndex != b.rootIndex) return a.rootIndex > b.rootIndex;
            return a.path > b.path;  // later in hierarchy order (children after parents) on top
        });
    }
    std::vector<UIRaycastHit> out;
    out.reserve(cands.size());
    for (auto& c : cands) out.push_back(c.hit);
    return out;
}

GameObject* UISystem::TopmostAt(Vector2 position) {
    auto hits = RaycastAll(position);
    return hits.empty() ? nullptr : hits.front().gameObject;
}

// pointerEnter holds the raw object under the pointer, while events go to the handlers found from
// it. Moving between two objects that resolve to the same handler therefore updates pointerEnter
// but sends neither exit nor enter. A null hit sends at most an exit.
void UISystem::UpdateHover(PointerEventData& e, GameObject* hit) {
    GameObject* enter = FindEventHandler<IPointerEnterHandler>(hit);
    GameObject* current = e.pointerEnter.get();
    GameObject* exitTarget = current ? FindEventHandler<IPointerExitHandler>(current) : nullptr;
    if (hit == current) return;
    e.pointerEnter = hit;
    if (exitTarget && exitTarget != FindEventHandler<IPointerExitHandler>(hit))
        ExecuteHierarchy<IPointerExitHandler>(exitTarget, [&](IPointerExitHandler* h) { h->OnPointerExit(e); });
    if (enter && (!current || enter != FindEventHandler<IPointerEnterHandler>(current)))
        ExecuteHierarchy<IPointerEnterHandler>(enter, [&](IPointerEnterHandler* h) { h->OnPointerEnter(e); });
}

void UISystem::ProcessDown(PointerEventData& e, GameObject* hit) {
    e.pressed = true;
    e.pressPosition = e.position;
    e.delta = {};
    e.eligibleForClick = true;
    e.dragging = false;
    // Pressing anywhere but on the focused field ends its edit.
    if (InputField* f = focused_.get()) {
        bool onField = false;
        for (Transform* t = hit ? hit->transform() : nullptr; t; t = t->parent())
            if (t->gameObject() == f->gameObject()) onField = true;
        if (!onField) Unfocus(f);
    }
    // Ids from -1 up can hover; those made by ScriptPointerId lie below that, so scripted presses
    // send no enter or exit.
    if (e.pointerId >= -1) UpdateHover(e, hit);
    GameObject* press = ExecuteHierarchy<IPointerDownHandler>(hit, [&](IPointerDownHandler* h) { h->OnPointerDown(e); });
    GameObject* click = FindEventHandler<IPointerClickHandler>(hit);
    // Without a down handler the click target stands in as the pressed object, so ProcessMove can
    // still compare it with the drag target and cancel its click.
    e.pointerPress = press ? press : click;
    e.rawPointerPress = hit;
    e.pointerClick = click;
    e.pointerDrag = FindEventHandler<IDragHandler>(hit);
}

void UISystem::ProcessMove(PointerEventData& e, GameObject* hit) {
    if (e.pointerId >= -1) UpdateHover(e, hit);
    GameObject* drag = e.pointerDrag.get();
    if (!e.pressed || !drag) return;
    if (!e.dragging) {
        // The distance is measured from the press, not from the last event, so slow movement adds
        // up: with a threshold of 10, moves of 3 pixels in one direction begin the drag on the
        // fourth.
        if ((e.position - e.pressPosition).magnitude() < dragThreshold) return;
        e.dragging = true;
        ExecuteHierarchy<IBeginDragHandler>(drag, [&](IBeginDragHandler* h) { h->OnBeginDrag(e); });
        GameObject* press = e.pointerPress.get();
        // A drag taken by another object, such as a scrolling list around a pressed button,
        // releases the pressed one early and cancels its click. When one object handles both, the
        // click stays possible.
        if (press && press != drag) {
            ExecuteHierarchy<IPointerUpHandler>(press, [&](IPointerUpHandler* h) { h->OnPointerUp(e); });
            e.eligibleForClick = false;
            e.pointerPress.reset();
        }
    }
    if (GameObject* d = e.pointerDrag.get())
        ExecuteHierarchy<IDragHandler>(d, [&](IDragHandler* h) { h->OnDrag(e); });
}

void UISystem::ProcessUp(PointerEventData& e, GameObject* hit) {
    if (!e.pressed) return;
    if (GameObject* press = e.pointerPress.get())
        ExecuteHierarchy<IPointerUpHandler>(press, [&](IPointerUpHandler* h) { h->OnPointerUp(e); });
    GameObject* click = e.pointerClick.get();
    // The release must resolve to the same click handler as the press, so sliding off a button
    // before letting go gives no click.
    if (e.eligibleForClick && click && FindEventHandler<IPointerClickHandler>(hit) == click)
        ExecuteHierarchy<IPointerClickHandler>(click, [&](IPointerClickHandler* h) { h->OnPointerClick(e); });
    if (e.dragging)
        if (GameObject* d = e.pointerDrag.get())
            ExecuteHierarchy<IEndDragHandler>(d, [&](IEndDragHandler* h) { h->OnEndDrag(e); });
    clicks_.push_back({e.pressPosition, e.position, world()->clock().frameCount});
    e.pressed = false;
    e.dragging = false;
    e.eligibleForClick = false;
    e.pointerPress.reset();
    e.rawPointerPress.reset();
    e.pointerDrag.reset();
    e.pointerClick.reset();
    // A lifted finger leaves whatever it was over.
    if (e.pointerId >= 0) UpdateHover(e, nullptr);
}

void UISystem::RunFades() {
    if (fades_.empty()) return;
    const Clock& c = world()->clock();
    std::erase_if(fades_, [&](const Handle<Graphic>& h) {
        Graphic* g = h.get();
        return !g || !g->StepFade(c.deltaTime, c.unscaledDeltaTime);
    });
}

void UISystem::OnFrameUI() {
    RunFades();
    // Index loop: handlers may inject further events, which run in this phase too.
    for (size_t i = 0; i < queue_.size(); ++i) {
        // Copied, because a handler that injects an event may move the queue's storage and leave a
        // reference dangling.
        Queued q = queue_[i];
        if (!std::isfinite(q.position.x) || !std::isfinite(q.position.y)) {
            world()->log().Error("UI: refused a pointer event at a non-finite position");
            continue;
        }
        PointerEventData& e = PointerState(q.id);
        e.delta = q.position - e.position;
        e.position = q.position;
        GameObject* hit = TopmostAt(q.position);
        switch (q.op) {
            case PointerOp::Down: ProcessDown(e, hit); break;
            case PointerOp::Move: ProcessMove(e, hit); break;
            case PointerOp::Up: ProcessUp(e, hit); break;
        }
    }
    queue_.clear();
    if (!pendingText_.empty()) {
        std::string text;
        // Swapped out first, so text injected while the field handles this waits for the next run.
        // Coming after the pointer events, the text reaches a field focused by a click in this
        // run; with no focused field it is dropped.
        text.swap(pendingText_);
        if (InputField* f = focused_.get()) f->ProcessTyped(text);
    }
}

namespace {
GameObject* FindActive(World* w, const std::string& name, const char* what) {
    GameObject* go = w->Find(name);
    if (!go) w->log().Error(std::string("UI ") + what + ": no active object named '" + name + "'");
    return go;
}
// One pointer id per object, so Release finds the record that Press filled: slot 7 gives -1007.
int ScriptPointerId(const GameObject* go) { return -1000 - static_cast<int>(go->slot()); }
}  // namespace

// The object itself is passed as the hit, so the press reaches it even when another widget covers
// it. The position is the centre of its screen rectangle, or zero when it has none.
bool UISystem::Press(GameObject* go) {
    if (!go || !go->activeInHierarchy()) {
        world()->log().Error("UI press: the object is missing or inactive");
        return false;
    }
    World::Scope scope(world());
    PointerEventData& e = PointerState(ScriptPointerId(go));
    Rect r;
    e.position = ui::ScreenRect(go, r) ? r.center() : Vector2{};
    ProcessDown(e, go);
    return true;
}

bool UISystem::Release(GameObject* go) {
    if (!go || !go->activeInHierarchy()) {
        world()->log().Error("UI release: the object is missing or inactive");
        return false;
    }
    World::Scope scope(world());
    PointerEventData& e = PointerState(ScriptPointerId(go));
    if (!e.pressed) {
        world()->log().Warning("UI release: '" + go->name() + "' was not pressed");
        return false;
    }
    ProcessUp(e, go);
    return true;
}

bool UISystem::Click(GameObject* go) { return Press(go) && Release(go); }

bool UISystem::Press(const std::string& name) {
    GameObject* go = FindActive(world(), name, "press");
    return go && Press(go);
}
bool UISystem::Release(const std::string& name) {
    GameObject* go = FindActive(world(), name, "release");
    return go && Release(go);
}
bool UISystem::Click(const std::string& name) {
    GameObject* go = FindActive(world(), name, "click");
    return go && Click(go);
}

void UISystem::OnFrameEnd() {
    // gui_ must be empty too: once the last GuiBehaviour is gone, one more pass is needed to
    // replace the old entries with none.
    if (guis_.empty() && gui_.empty()) {
        clicks_.clear();
        return;
    }
    guiBuilding_.clear();
    std::erase_if(guis_, [](const Handle<GuiBehaviour>& h) { return !h; });
    // Indexed because OnGUI may enable another GuiBehaviour, whose OnEnable appends to guis_; that
    // one is then called in this same pass.
    for (size_t i = 0; i < guis_.size(); ++i) {
        GuiBehaviour* g = guis_[i].get();
        if (g && g->isActiveAndEnabled()) g->OnGUI();
    }
    // RecordGui fills guiBuilding_ while GuiHasLabel reads gui_, so a query made during OnGUI sees
    // the previous complete list, not a partial one.
    gui_.swap(guiBuilding_);
    guiFrame_ = world()->clock().frameCount;
    clicks_.clear();
}

void UISystem::RecordGui(GuiEntry e) { guiBuilding_.push_back(std::move(e)); }

bool UISystem::GuiHasLabel(const std::string& text) const {
    for (const auto& e : gui_)
        if (e.kind == GuiEntry::Kind::Label && e.text == text) return true;
    return false;
}

bool UISystem::GuiClickedIn(const Rect& r) const {
    const float h = static_cast<float>(const_cast<UISystem*>(this)->world()->app().screenHeight);
    for (const auto& c : clicks_) {
        // Pointer positions count y from the bottom, GUI rectangles from the top: at a height of
        // 1080, y = 1000 becomes 80. Both the press and the release must lie inside.
        Vector2 d{c.down.x, h - c.down.y}, u{c.up.x, h - c.up.y};
        if (r.Contains(d) && r.Contains(u)) return true;
    }
    return false;
}

void GUI::Label(const Rect& r, const std::string& text) {
    if (World* w = World::Current()) w->System<UISystem>().RecordGui({GuiEntry::Kind::Label, r, text});
}

bool GUI::Button(const Rect& r, const std::string& text) {
    World* w = World::Current();
    if (!w) return false;
    UISystem& ui = w->System<UISystem>();
    ui.RecordGui({GuiEntry::Kind::Button, r, text});
    // Testing does not consume the click record, so two buttons with overlapping rectangles both
    // return true for one click.
    return ui.GuiClickedIn(r);
}

}  // namespace kw
