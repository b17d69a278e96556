/*
 * Implements the UI widgets: which sprite names are valid, how graphics fade, and how toggles,
 * sliders, dropdowns and input fields turn pointer events or typed text into values. The setters
 * of the value widgets go through an Apply method that stops when nothing changes, stores the
 * value, and calls listeners last and only when asked. UISystem is told of enabled graphics, of
 * started fades and of the input field that wants the focus. A dropdown copies its template into a
 * list, puts a blocker canvas beneath it, and destroys both in Hide.
 */
#include "platform/ui/Widgets.h"

#include <algorithm>
#include <cmath>

#include "platform/scene/SceneLoader.h"

namespace kw {

void SpriteLibrary::Load(World& world) {
    // Set before reading, so a missing or malformed manifest is tried once and not at every
    // lookup. The set of names then stays empty and every sprite name counts as unknown.
    loaded_ = true;
    std::string path = AssetRoot(world) + "/sprites/manifest.json";
    std::string text;
    if (!ReadFile(path, text)) return;
    Json doc = Json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object() || !doc.contains("sprites") || !doc["sprites"].is_array()) {
        world.log().Error(path + ": expected {\"sprites\": [names]}");
        return;
    }
    // A bad entry is logged and skipped; the names around it still load.
    for (const auto& e : doc["sprites"]) {
        if (e.is_string()) names_.insert(e.get<std::string>());
        else world.log().Error(path + ": sprite entries must be names");
    }
}

bool SpriteLibrary::Has(World& world, const std::string& name) {
    if (!loaded_) Load(world);
    return names_.count(name) != 0;
}

// Without a current World the result is an empty sprite and nothing is logged, as the log belongs
// to the World.
Sprite Sprites::Find(const std::string& name) {
    World* w = World::Current();
    if (!w) return {};
    if (!w->Static<SpriteLibrary>().Has(*w, name)) {
        w->log().Error("unknown sprite '" + name + "'");
        return {};
    }
    return Sprite{name};
}

// Null means no sprite and succeeds. When a read fails, v keeps its earlier value and err says
// why.
bool FieldCodec<Sprite>::Read(Sprite& v, const Json& j, FieldContext& ctx, std::string& err) {
    if (j.is_null()) { v = {}; return true; }
    if (!j.is_string()) { err = "expected a sprite name, got " + JsonTypeName(j); return false; }
    std::string name = j.get<std::string>();
    if (!ctx.world()->Static<SpriteLibrary>().Has(*ctx.world(), name)) {
        err = "unknown sprite '" + name + "'";
        return false;
    }
    v = Sprite{name};
    return true;
}

bool FieldCodec<DropdownOption>::Read(DropdownOption& v, const Json& j, FieldContext& ctx, std::string& err) {
    // A bare string is short for an option with text and no image.
    if (j.is_string()) { v = {j.get<std::string>(), {}}; return true; }
    if (!j.is_object()) { err = "expected an option text or {\"text\", \"image\"}, got " + JsonTypeName(j); return false; }
    v = {};
    if (j.contains("text")) {
        if (!j["text"].is_string()) { err = "option text must be a string"; return false; }
        v.text = j["text"].get<std::string>();
    }
    // A null image is accepted here, because the sprite codec reads null as no sprite.
    if (j.contains("image") && !FieldCodec<Sprite>::Read(v.image, j["image"], ctx, err)) return false;
    return true;
}

void Graphic::Reflect(TypeBuilder<Graphic>& t) {
    t.Field("color", &Graphic::color);
    t.Field("raycastTarget", &Graphic::raycastTarget);
}
void Text::Reflect(TypeBuilder<Text>& t) {
    t.Field("text", &Text::text);
    t.Field("fontSize", &Text::fontSize);
    t.Field("alignment", &Text::alignment);
    t.Field("font", &Text::font);
}
void Image::Reflect(TypeBuilder<Image>& t) {
    t.Field("sprite", &Image::sprite);
    t.Field("type", &Image::type);
    // Bound to the member and not to SetFillAmount, so the clamp to 0..1 is not part of this
    // binding.
    t.Field("fillAmount", &Image::fillAmount_);
}
void Selectable::Reflect(TypeBuilder<Selectable>& t) {
    t.Field("interactable", &Selectable::interactable);
    t.Field("targetGraphic", &Selectable::targetGraphic);
}
void Button::Reflect(TypeBuilder<Button>& t) { t.Field("onClick", &Button::onClick); }
void Toggle::Reflect(TypeBuilder<Toggle>& t) {
    t.Field("isOn", &Toggle::isOn_);
    t.Field("onValueChanged", &Toggle::onValueChanged);
    t.Field("graphic", &Toggle::graphic);
}
void Slider::Reflect(TypeBuilder<Slider>& t) {
    t.Field("minValue", &Slider::minValue);
    t.Field("maxValue", &Slider::maxValue);
    t.Field("wholeNumbers", &Slider::wholeNumbers);
    t.Field("value", &Slider::value_);
    t.Field("onValueChanged", &Slider::onValueChanged);
    t.Field("fillRect", &Slider::fillRect);
}
void Dropdown::Reflect(TypeBuilder<Dropdown>& t) {
    t.Field("options", &Dropdown::options);
    t.Field("value", &Dropdown::value_);
    t.Field("onValueChanged", &Dropdown::onValueChanged);
    t.Field("captionText", &Dropdown::captionText);
    t.Field("captionImage", &Dropdown::captionImage);
    t.Field("template", &Dropdown::templateObject);
    t.Field("itemText", &Dropdown::itemText);
    t.Field("itemImage", &Dropdown::itemImage);
    t.Method("RefreshShownValue", &Dropdown::RefreshShownValue);
    t.Method("Show", &Dropdown::Show);
    t.Method("Hide", &Dropdown::Hide);
}
void InputField::Reflect(TypeBuilder<InputField>& t) {
    t.Field("text", &InputField::text_);
    t.Field("characterLimit", &InputField::characterLimit);
    t.Field("onValueChanged", &InputField::onValueChanged);
    t.Field("onEndEdit", &InputField::onEndEdit);
    t.Field("textComponent", &InputField::textComponent);
    t.Method("ActivateInputField", &InputField::ActivateInputField);
    t.Method("DeactivateInputField", &InputField::DeactivateInputField);
}
void DropdownBlocker::Reflect(TypeBuilder<DropdownBlocker>&) {}

void Graphic::OnEnable() { world()->System<UISystem>().AddGraphic(this); }
// The system is looked up with a null check, so a graphic can also be disabled when no UISystem is
// found.
void Graphic::OnDisable() {
    if (UISystem* ui = world()->FindSystem<UISystem>()) ui->RemoveGraphic(this);
}

void Graphic::SetAlpha(float a) {
    if (!std::isfinite(a)) {
        world()->log().Error("Graphic: refused a non-finite alpha on '" + name() + "'");
        return;
    }
    alpha_ = a;
    // A zero duration means no fade is running, so a fade in progress cannot overwrite this alpha
    // on its next step.
    fadeDuration_ = 0;
}

void Graphic::CrossFadeAlpha(float alpha, float duration, bool ignoreTimeScale) {
    if (!std::isfinite(alpha) || std::isnan(duration)) {
        world()->log().Error("CrossFadeAlpha: refused a non-finite alpha or duration on '" + name() + "'");
        return;
    }
    // A zero or negative duration applies the alpha at once, which also ends a running fade.
    if (!(duration > 0.0f)) {
        SetAlpha(alpha);
        return;
    }
    // Starting from the current alpha lets a new fade take over from an unfinished one without a
    // jump.
    fadeFrom_ = alpha_;
    fadeTo_ = alpha;
    fadeDuration_ = duration;
    fadeElapsed_ = 0;
    fadeUnscaled_ = ignoreTimeScale;
    world()->System<UISystem>().AddFade(this);
}

// Returns true while the fade needs more steps. Fading from 1 to 0 over 0.5 seconds, an elapsed
// time of 0.2 gives 1 - 0.4 = 0.6.
bool Graphic::StepFade(float scaledDt, float unscaledDt) {
    if (!isFading()) return false;
    fadeElapsed_ += fadeUnscaled_ ? unscaledDt : scaledDt;
    // The small tolerance ends the fade when summed frame times fall just short of the duration;
    // the exact target is then stored, free of rounding error.
    if (fadeElapsed_ + 1e-5 >= fadeDuration_) {
        alpha_ = fadeTo_;
        fadeDuration_ = 0;
        return false;
    }
    alpha_ = fadeFrom_ + (fadeTo_ - fadeFrom_) * static_cast<float>(fadeElapsed_ / fadeDuration_);
    return true;
}

// The three factors are independent: a colour alpha of 0.5, a faded alpha of 0.5 and a group alpha
// of 1 give 0.25. Fades leave the colour itself unchanged.
float Graphic::effectiveAlpha() const { return color.a * alpha_ * ui::GroupAlpha(gameObject()); }

void Image::SetFillAmount(float v) {
    if (std::isnan(v)) {
        world()->log().Error("Image: refused a NaN fill amount on '" + name() + "'");
        return;
    }
    fillAmount_ = Mathf::Clamp01(v);
}

// An empty name clears the sprite and counts as success. An unknown name returns false and leaves
// the current sprite in place.
bool Image::SetSprite(const std::string& spriteName) {
    if (spriteName.empty()) {
        sprite = {};
        return true;
    }
    if (!world()->Static<SpriteLibrary>().Has(*world(), spriteName)) {
        world()->log().Error("Image '" + name() + "': unknown sprite '" + spriteName + "'");
        return false;
    }
    sprite = Sprite{spriteName};
    return true;
}

bool Selectable::IsInteractable() const { return interactable && ui::GroupsAllowInteraction(gameObject()); }

void Button::OnPointerClick(PointerEventData&) {
    if (!isActiveAndEnabled() || !IsInteractable()) return;
    onClick.Invoke();
}

void Toggle::Awake() {
    // Set directly, because Apply returns early when the state is unchanged and would leave the
    // graphic out of step with the initial isOn_.
    if (Graphic* g = graphic.get()) g->SetAlpha(isOn_ ? 1.0f : 0.0f);
}

// State and graphic are updated before listeners run, so a listener sees the new state, and one
// that sets the same value again stops at the first check instead of recursing.
void Toggle::Apply(bool v, bool notify) {
    if (v == isOn_) return;
    isOn_ = v;
    if (Graphic* g = graphic.get()) g->SetAlpha(v ? 1.0f : 0.0f);
    if (notify) onValueChanged.Invoke(v);
}
void Toggle::SetIsOn(bool v) { Apply(v, true); }
void Toggle::SetIsOnWithoutNotify(bool v) { Apply(v, false); }

void Toggle::OnPointerClick(PointerEventData&) {
    if (!isActiveAndEnabled() || !IsInteractable()) return;
    SetIsOn(!isOn_);
}

void Slider::Apply(float v, bool notify) {
    // NaN compares unequal to everything, so it would pass the unchanged check below and be
    // stored.
    if (std::isnan(v)) {
        world()->log().Error("Slider: refused a NaN value on '" + name() + "'");
        return;
    }
    // The bounds may be given in either order; sorting them keeps the clamp valid for a slider
    // that runs from high to low.
    float lo = std::min(minValue, maxValue), hi = std::max(minValue, maxValue);
    v = Mathf::Clamp(v, lo, hi);
    // In a range of 0 to 10, 7.6 becomes 8; a later 8.2 also rounds to 8 and so notifies nobody.
    if (wholeNumbers) v = Mathf::Round(v);
    if (v == value_) return;
    value_ = v;
    if (notify) onValueChanged.Invoke(v);
}
void Slider::SetValue(float v) { Apply(v, true); }
void Slider::SetValueWithoutNotify(float v) { Apply(v, false); }

float Slider::normalizedValue() const {
    // Equal bounds leave no span to divide by, so the position reads 0.
    return minValue == maxValue ? 0.0f : Mathf::InverseLerp(minValue, maxValue, value_);
}
void Slider::SetNormalizedValue(float n) {
    if (std::isnan(n)) {
        world()->log().Error("Slider: refused a NaN value on '" + name() + "'");
        return;
    }
    SetValue(Mathf::Lerp(minValue, maxValue, n));
}

void Slider::FromPointer(const PointerEventData& e) {
    if (!isActiveAndEnabled() || !IsInteractable()) return;
    Rect r;
    if (!ui::ScreenRect(gameObject(), r) || r.width <= 0) return;
    // For a rectangle starting at x 100 and 200 wide, a pointer at 150 gives 0.25, which is 2.5 in
    // a range of 0 to 10. Dragging past an end stays at that end, since Apply clamps.
    SetNormalizedValue((e.position.x - r.x) / r.width);
}
void Slider::OnPointerDown(PointerEventData& e) { FromPointer(e); }
void Slider::OnDrag(PointerEventData& e) { FromPointer(e); }

void Dropdown::Start() {
    if (GameObject* t = templateObject.get()) t->SetActive(false);
    RefreshShownValue();
}

void Dropdown::OnDisable() { Hide(); }

void Dropdown::Apply(int v, bool notify) {
    // With no options there is no valid index to clamp to, so the call is ignored. With three
    // options, an index of 7 becomes 2.
    if (options.empty()) return;
    v = std::clamp(v, 0, static_cast<int>(options.size()) - 1);
    if (v == value_) return;
    value_ = v;
    RefreshShownValue();
    if (notify) onValueChanged.Invoke(v);
}
void Dropdown::SetValue(int v) { Apply(v, true); }
void Dropdown::SetValueWithoutNotify(int v) { Apply(v, false); }

void Dropdown::RefreshShownValue() {
    // An index outside the options, as when the list is empty, blanks the caption text and image
    // instead of reading past the end.
    const DropdownOption* o = value_ >= 0 && value_ < static_cast<int>(options.size()) ? &options[value_] : nullptr;
    if (Text* t = captionText.get()) t->text = o ? o->text : "";
    if (Image* i = captionImage.get()) i->sprite = o ? o->image : Sprite{};
}

void Dropdown::AddOptions(const std::vector<std::string>& texts) {
    for (const auto& t : texts) options.push_back({t, {}});
    // The current index may point at an option only now that some were added, so the caption is
    // read again.
    RefreshShownValue();
}

void Dropdown::ClearOptions() {
    options.clear();
    // Written directly, so clearing resets the selection to 0 without calling onValueChanged.
    value_ = 0;
    RefreshShownValue();
}

void Dropdown::OnPointerClick(PointerEventData&) { Show(); }

namespace {
// Names from `from` (exclusive) down to `to`, joined by "/"; false when `to` is not at or below `from`.
bool RelativePath(const Transform* from, const Transform* to, std::string& out) {
    // Climbs from `to`, so names are gathered leaf first and joined in reverse: an Item inside
    // Viewport below `from` gives "Viewport/Item". When both are the same object the path is
    // empty, which FindRelative takes as the root itself.
    std::vector<std::string> names;
    for (const Transform* t = to; t; t = t->parent()) {
        if (t == from) {
            out.clear();
            for (auto it = names.rbegin(); it != names.rend(); ++it) out += (out.empty() ? "" : "/") + *it;
            return true;
        }
        names.push_back(t->gameObject()->name());
    }
    return false;
}
Transform* FindRelative(Transform* root, const std::string& path) { return path.empty() ? root : root->Find(path); }
}  // namespace

void Dropdown::Show() {
    if (!isActiveAndEnabled() || !IsInteractable() || IsExpanded()) return;
    GameObject* tmpl = templateObject.get();
    if (!tmpl) {
        world()->log().Error("Dropdown '" + name() + "': no template to build the list from");
        return;
    }
    Toggle* itemToggle = tmpl->GetComponentInChildren<Toggle>(true);
    // Paths are taken in the template because its copies are new objects; the same path then finds
    // the matching child in each copy. The item path starts at the template, the text and image
    // paths at the item.
    std::string itemPath, textPath, imagePath;
    if (!itemToggle || !RelativePath(tmpl->transform(), itemToggle->transform(), itemPath)) {
        world()->log().Error("Dropdown '" + name() + "': the template has no item toggle");
        return;
    }
    bool hasText = itemText && RelativePath(itemToggle->transform(), itemText->transform(), textPath);
    bool hasImage = itemImage && RelativePath(itemToggle->transform(), itemImage->transform(), imagePath);

    GameObject* listGo = world()->Instantiate(tmpl, transform(), false);
    listGo->SetName("Dropdown List");
    Canvas* canvas = listGo->GetComponent<Canvas>();
    if (!canvas) canvas = listGo->AddComponent<Canvas>();
    canvas->overrideSorting = true;
    canvas->sortingOrder = 30000;
    // Stored before the item is looked up, so that Hide can destroy the copy if the lookup fails.
    list_ = listGo;

    Transform* itemT = FindRelative(listGo->transform(), itemPath);
    GameObject* item = itemT ? itemT->gameObject() : nullptr;
    if (!item) {
        world()->log().Error("Dropdown '" + name() + "': the copied template lost its item");
        Hide();
        return;
    }
    const float step = item->GetComponent<RectTransform>() ? item->GetComponent<RectTransform>()->sizeDelta.y : 20.0f;
    const Vector3 base = item->transform()->localPosition();
    for (size_t i = 0; i < options.size(); ++i) {
        GameObject* copy = world()->Instantiate(item, item->transform()->parent(), false);
        copy->SetName("Item " + std::to_string(i) + ": " + options[i].text);
        // Rows are stacked downwards by the item's height: with a base y of 0 and a height of 30,
        // the third row sits at -60.
        copy->transform()->SetLocalPosition({base.x, base.y - step * static_cast<float>(i), base.z});
        copy->SetActive(true);
        if (hasText)
            if (Transform* tt = FindRelative(copy->transform(), textPath))
                if (Text* tx = tt->gameObject()->GetComponent<Text>()) tx->text = options[i].text;
        if (hasImage)
            if (Transform* it = FindRelative(copy->transform(), imagePath))
                if (Image* im = it->gameObject()->GetComponent<Image>()) im->sprite = options[i].image;
        if (Toggle* tg = copy->GetComponent<Toggle>()) {
            // Marks the current row before the listener is attached and without notifying, so
            // building the list cannot count as a choice.
            tg->SetIsOnWithoutNotify(static_cast<int>(i) == value_);
            Handle<Dropdown> self(this);
            int index = static_cast<int>(i);
            // The new state is ignored because clicking the row that is already on turns it off,
            // and that must close the list too. The handle makes the call do nothing once the
            // dropdown is gone.
            tg->onValueChanged.AddListener([self, index](bool) {
                if (Dropdown* d = self.get()) d->OnSelectItem(index);
            }, this);
        }
    }
    // The item template stays first in the list, hidden.
    item->SetActive(false);
    listGo->SetActive(true);

    GameObject* blocker = world()->CreateGameObject("Blocker");
    Canvas* bc = blocker->AddComponent<Canvas>();
    // One below the list's 30000, so a click on a row reaches the row, while a click that lands on
    // the blocker closes the list.
    bc->sortingOrder = 29999;
    Image* bi = blocker->AddComponent<Image>();
    // Drawn fully transparent: the image is there to give hit testing a graphic, not to be seen.
    bi->color = Color::clear();
    blocker->AddComponent<DropdownBlocker>()->owner = this;
    blocker_ = blocker;
}

// The handles are reset right away, so calling this again, or with no list open, does nothing.
void Dropdown::Hide() {
    if (GameObject* l = list_.get()) world()->Destroy(l);
    if (GameObject* b = blocker_.get()) world()->Destroy(b);
    list_.reset();
    blocker_.reset();
}

void Dropdown::OnSelectItem(int index) {
    // Choosing the current option changes nothing and calls no listener, but the list still
    // closes.
    SetValue(index);
    Hide();
}

void DropdownBlocker::OnPointerClick(PointerEventData&) {
    if (Dropdown* d = owner.get()) d->Hide();
}

namespace {
// Counts UTF-8 characters by skipping continuation bytes, whose top two bits are 10; a two-byte
// letter counts once.
size_t CodepointCount(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}
std::string TruncateCodepoints(const std::string& s, size_t limit) {
    size_t n = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            // Cuts just before the first character over the limit, never inside one. For "aéb" and
            // a limit of 2 the cut is at byte 3, after both bytes of "é".
            if (n == limit) return s.substr(0, i);
            ++n;
        }
    }
    return s;
}
// Drops bytes from the end until a lead byte has gone, so one backspace removes a whole multi-byte
// character. An empty string stays empty.
void PopCodepoint(std::string& s) {
    while (!s.empty()) {
        unsigned char c = static_cast<unsigned char>(s.back());
        s.pop_back();
        if ((c & 0xC0) != 0x80) break;
    }
}
}  // namespace

void InputField::Apply(const std::string& t, bool notify) {
    // A limit of 0 or less means no limit. The comparison below uses the shortened text, so input
    // that differs only past the limit changes nothing.
    std::string v = characterLimit > 0 ? TruncateCodepoints(t, static_cast<size_t>(characterLimit)) : t;
    if (v == text_) return;
    text_ = std::move(v);
    if (Text* tc = textComponent.get()) tc->text = text_;
    if (notify) onValueChanged.Invoke(text_);
}
void InputField::SetText(const std::string& t) { Apply(t, true); }
void InputField::SetTextWithoutNotify(const std::string& t) { Apply(t, false); }

bool InputField::isFocused() const {
    UISystem* ui = world()->FindSystem<UISystem>();
    return ui && ui->focusedInput() == this;
}

void InputField::ActivateInputField() {
    if (!isActiveAndEnabled() || !IsInteractable()) return;
    world()->System<UISystem>().Focus(this);
}

void InputField::DeactivateInputField() {
    if (UISystem* ui = world()->FindSystem<UISystem>()) ui->Unfocus(this);
}

void InputField::OnPointerClick(PointerEventData&) { ActivateInputField(); }

void InputField::OnDisable() { DeactivateInputField(); }

void InputField::ProcessTyped(const std::string& chars) {
    // SetText runs listeners that may destroy this field or move the focus, so both are checked
    // again before each character and the rest of the input is dropped.
    Handle<InputField> self(this);
    size_t i = 0;
    while (i < chars.size()) {
        unsigned char c = static_cast<unsigned char>(chars[i]);
        // The lead byte tells how many bytes the UTF-8 character has; substr stops at the end of
        // the string if the last one is cut short.
        size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        std::string cp = chars.substr(i, len);
        i += len;
        if (!self || !isFocused()) return;
        // A line break ends the edit, and characters after it are discarded.
        if (cp == "\n" || cp == "\r") {
            DeactivateInputField();
            return;
        }
        if (cp == "\b") {
            std::string next = text_;
            PopCodepoint(next);
            SetText(next);
            continue;
        }
        // Skips the character but keeps reading, so a later backspace still works: with a limit of
        // 3 and "abc", typing "d", backspace, "e" gives "abe".
        if (characterLimit > 0 && CodepointCount(text_) >= static_cast<size_t>(characterLimit)) continue;
        SetText(text_ + cp);
    }
}

}  // namespace kw
