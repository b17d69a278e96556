// What the fire registry asks of a level script that ends the match when the house has burnt down; the
// registry finds it on the online level manager by this interface.
#pragma once

namespace kw {

class IHouseFireLevel {
public:
    virtual ~IHouseFireLevel() = default;
    virtual void HouseBurnedDown() = 0;
};

}  // namespace kw
