#include "platform/visit.h"

namespace platform {

VisitListener g_visit_listener = nullptr;

}  // namespace platform
