/*
 * Adds the networking component types to the registry it is given, in one call.
 */
#include "platform/core/TypeBuilder.h"
#include "platform/net/NetworkBehaviour.h"
#include "platform/net/NetworkTransform.h"

namespace kw {

void RegisterNetTypes(TypeRegistry& r) {
    r.Register<NetIdentity>();
    r.Register<NetworkBehaviour>();
    r.Register<NetworkTransform>();
}

}  // namespace kw
