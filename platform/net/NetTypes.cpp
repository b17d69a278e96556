#include "platform/core/TypeBuilder.h"
#include "platform/net/NetworkBehaviour.h"

namespace kw {

void RegisterNetTypes(TypeRegistry& r) {
    r.Register<NetIdentity>();
    r.Register<NetworkBehaviour>();
}

}  // namespace kw
