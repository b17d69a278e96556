// UI widgets as components. Values set by code notify their listeners only when they change; each has a
// silent setter beside it. Bad values (NaN, unknown sprites) are refused with a log line.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/core/Core.h"
#include "platform/core/TypeBuilder.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/EventSystem.h"

namespace kw {

// A sprite by asset name. Names come from assets/sprites/manifest.json ({"sprites": ["name", ...]}).
struct Sprite {
    std::string name;
    bool valid() const { return !name.empty(); }
    explicit operator bool() const { return valid(); }
    bool operator==(const Sprite& o) const { return name == o.name; }
};

class SpriteLibrary {
public:
    bool Has(World& world, const std::string& name);
    void Add(const std::string& name) { names_.insert(name); }

private:
    void Load(World& world);
    bool loaded_ = false;
    std::set<std::string> names_;
};

namespace Sprites {
// The sprite of that name through the current World; an empty sprite with a log line when unknown.
Sprite Find(const std::string& name);
}  // namespace Sprites

template <>
struct FieldCodec<Sprite> {
    static bool Read(Sprite& v, const Json& j, FieldContext& ctx, std::string& err);
};

// Something drawn on a canvas: colour, raycast target, and the cross-faded alpha of its drawing.
class Graphic : public Behaviour {
    KW_COMPONENT(Graphic, Behaviour)
    Color color = Color::white();
    bool raycastTarget = true;

    // The alpha the drawing is multiplied with (1 unless cross-faded).
    float GetAlpha() const { return alpha_; }
    void SetAlpha(float a);
    // Fades that alpha from its current value to `alpha` over `duration` seconds (real time when
    // ignoreTimeScale). A new fade replaces a running one and starts from the alpha reached so far.
    void CrossFadeAlpha(float alpha, float duration, bool ignoreTimeScale);
    bool isFading() const { return fadeDuration_ > 0 && fadeElapsed_ < fadeDuration_; }
    // Colour alpha times cross-fade alpha times the canvas groups above.
    float effectiveAlpha() const;

    void OnEnable() override;
    void OnDisable() override;
    // Advances the fade; the UI system calls it. False once the fade has ended.
    bool StepFade(float scaledDt, float unscaledDt);

private:
    friend class UISystem;
    bool registered_ = false;
    float alpha_ = 1.0f;
    float fadeFrom_ = 1.0f, fadeTo_ = 1.0f, fadeDuration_ = 0;
    double fadeElapsed_ = 0;
    bool fadeUnscaled_ = true;
};

enum class TextAnchor {
    UpperLeft = 0, UpperCenter, UpperRight, MiddleLeft, MiddleCenter, MiddleRight, LowerLeft, LowerCenter, LowerRight
};

class Text : public Graphic {
    KW_COMPONENT(Text, Graphic)
    std::string text;
    int fontSize = 14;
    TextAnchor alignment = TextAnchor::UpperLeft;
    std::string font;
};

class Image : public Graphic {
    KW_COMPONENT(Image, Graphic)
    enum class Type { Simple = 0, Sliced = 1, Tiled = 2, Filled = 3 };
    Sprite sprite;
    Type type = Type::Simple;

    float fillAmount() const { return fillAmount_; }
    // Clamped to 0..1; NaN is refused.
    void SetFillAmount(float v);
    // By name; an unknown name is refused (the sprite stays).
    bool SetSprite(const std::string& name);

private:
    float fillAmount_ = 1.0f;
};

// Base of the interactive widgets.
class Selectable : public Behaviour {
    KW_COMPONENT(Selectable, Behaviour)
    bool interactable = true;
    Handle<Graphic> targetGraphic;
    // Interactable itself and under every canvas group above.
    bool IsInteractable() const;
    // Makes this the selected widget; an input field takes the focus.
    virtual void Select() {}
};

class Button : public Selectable, public IPointerClickHandler {
    KW_COMPONENT(Button, Selectable)
    Event<> onClick;
    void OnPointerClick(PointerEventData& e) override;
};

class Toggle : public Selectable, public IPointerClickHandler {
    KW_COMPONENT(Toggle, Selectable)
    Event<bool> onValueChanged;
    Handle<Graphic> graphic;  // the check mark, shown while on

    bool isOn() const { return isOn_; }
    void SetIsOn(bool v);
    void SetIsOnWithoutNotify(bool v);
    void OnPointerClick(PointerEventData& e) override;
    void Awake() override;

private:
    void Apply(bool v, bool notify);
    bool isOn_ = false;
};

class Slider : public Selectable, public IPointerDownHandler, public IDragHandler {
    KW_COMPONENT(Slider, Selectable)
    float minValue = 0.0f;
    float maxValue = 1.0f;
    bool wholeNumbers = false;
    Event<float> onValueChanged;
    Handle<RectTransform> fillRect;

    float value() const { return value_; }
    void SetValue(float v);
    void SetValueWithoutNotify(float v);
    float normalizedValue() const;
    void SetNormalizedValue(float n);
    void OnPointerDown(PointerEventData& e) override;
    void OnDrag(PointerEventData& e) override;

private:
    void Apply(float v, bool notify);
    void FromPointer(const PointerEventData& e);
    float value_ = 0.0f;
};

struct DropdownOption {
    std::string text;
    Sprite image;
};

template <>
struct FieldCodec<DropdownOption> {
    static bool Read(DropdownOption& v, const Json& j, FieldContext& ctx, std::string& err);
};

// A choice among options. Clicking it opens the list: a copy of `template` placed under the dropdown,
// carrying a canvas that sorts above the rest, whose first toggle is the (hidden) item template followed
// by one item per option; a full-screen blocker below the list closes it when clicked.
class Dropdown : public Selectable, public IPointerClickHandler {
    KW_COMPONENT(Dropdown, Selectable)
    std::vector<DropdownOption> options;
    Event<int> onValueChanged;
    Handle<Text> captionText;
    Handle<Image> captionImage;
    Handle<GameObject> templateObject;  // "template" in files
    Handle<Text> itemText;               // inside the template's item
    Handle<Image> itemImage;

    int value() const { return value_; }
    void SetValue(int v);
    void SetValueWithoutNotify(int v);
    void RefreshShownValue();
    void AddOptions(const std::vector<std::string>& texts);
    void ClearOptions();
    void Show();
    void Hide();
    bool IsExpanded() const { return static_cast<bool>(list_); }
    GameObject* list() const { return list_.get(); }

    void OnPointerClick(PointerEventData& e) override;
    void Start() override;
    void OnDisable() override;

private:
    void Apply(int v, bool notify);
    void OnSelectItem(int index);
    int value_ = 0;
    Handle<GameObject> list_;
    Handle<GameObject> blocker_;
};

// A single-line text entry. It takes the focus when clicked or activated; typed text arrives through the
// UI system; the edit ends (onEndEdit) on '\n', on deactivation, or when the pointer presses elsewhere.
class InputField : public Selectable, public IPointerClickHandler {
    KW_COMPONENT(InputField, Selectable)
    int characterLimit = 0;  // 0: no limit
    Event<std::string> onValueChanged;
    Event<std::string> onEndEdit;
    Handle<Text> textComponent;

    const std::string& text() const { return text_; }
    void SetText(const std::string& t);
    void SetTextWithoutNotify(const std::string& t);
    bool isFocused() const;
    void ActivateInputField();
    void DeactivateInputField();
    void Select() override { ActivateInputField(); }
    void OnPointerClick(PointerEventData& e) override;
    void OnDisable() override;
    // Typed characters from the UI system.
    void ProcessTyped(const std::string& chars);

private:
    friend class UISystem;
    void Apply(const std::string& t, bool notify);
    std::string text_;
};

// A full-screen blocker of an open dropdown: a click on it closes the list.
class DropdownBlocker : public Behaviour, public IPointerClickHandler {
    KW_COMPONENT(DropdownBlocker, Behaviour)
    Handle<Dropdown> owner;
    void OnPointerClick(PointerEventData&) override;
};

}  // namespace kw
