/*
 * Resolves the key through LocalisationSystem, whose first look-up loads the tables.
 */
#include "services/LocalisedString.h"

#include "services/LocalisationSystem.h"

namespace kw {

std::string LocalisedString::value() const { return LocalisationSystem::GetLocalisedValue(key); }

}  // namespace kw
