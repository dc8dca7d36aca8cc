#include "engine.h"
namespace vn { void Engine::catchUpParams() { applyParams(); applyPendingQuality(); } }
