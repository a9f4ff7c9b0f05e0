// The entry point of the call engine module (see EngineModule.h).
#include "call/EngineModule.h"
#include "call/LinphoneEngine.h"

extern "C" __attribute__((visibility("default"))) zelto::ICallEngine*
zelto_create_call_engine(const zelto::LinphoneSettings& settings)
{
    return new zelto::CLinphoneEngine(settings);
}
