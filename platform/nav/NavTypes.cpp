/*
 * Registers the path seeker and path agent components with the registry.
 */
#include "platform/core/TypeBuilder.h"
#include "platform/nav/PathAgent.h"

namespace kw {

void RegisterNavTypes(TypeRegistry& r) {
    r.Register<PathSeeker>();
    r.Register<PathAgent>();
}

}  // namespace kw
