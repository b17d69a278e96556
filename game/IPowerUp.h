// The elder's steroid power-up as the player relay reaches it on every elder of every peer; the character
// component that carries it implements this.
#pragma once

namespace kw {

class IPowerUp {
public:
    virtual ~IPowerUp() = default;
    virtual void ActivateRoids() = 0;
    virtual bool RoidsActive() const = 0;
};

}  // namespace kw
