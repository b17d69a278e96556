/*
 * Binds the members of Probe and Quiet to the names under which the type registry finds them, such
 * as the "Add" that SendMessage and bound listeners look up.
 */
#include "tests/platform/core/Probes.h"

namespace kw::test {

void Probe::Reflect(TypeBuilder<Probe>& t) {
    t.Field("traceFrames", &Probe::traceFrames);
    t.Field("counter", &Probe::counter);
    t.Field("text", &Probe::text);
    t.Field("other", &Probe::other);
    t.Field("otherProbe", &Probe::otherProbe);
    t.Field("onPing", &Probe::onPing);
    t.Method("Tick", &Probe::Tick);
    t.Method("Add", &Probe::Add);
    t.Method("Say", &Probe::Say);
    t.Method("Touch", &Probe::Touch);
}

void Quiet::Reflect(TypeBuilder<Quiet>& t) { t.Field("value", &Quiet::value); }

}  // namespace kw::test
