/*
 * Answers engine requests from the test's Script and appends the operations to the test's log.
 * Script and log are borrowed pointers and must outlive the engine, whose destructor still logs.
 * Call and conference objects point back to the engine to log, so they must not be operated after
 * it is gone.
 */
#include "call/ScriptedEngine.h"

#include <chrono>
#include <thread>

namespace zelto {

int CScriptedEngine::Call::Accept()
{
    m_engine->Log("Accept");
    return kEngineOk;
}

int CScriptedEngine::Call::Reject()
{
    m_engine->Log("Reject");
    return kEngineOk;
}

int CScriptedEngine::Call::Cancel()
{
    m_engine->Log("Cancel");
    return kEngineOk;
}

int CScriptedEngine::Conference::Leave()
{
    m_engine->Log("Leave");
    return kEngineOk;
}

CScriptedEngine::CScriptedEngine(Script* script, QByteArrayList* log) : m_script(script), m_log(log)
{
    Log("Create");
}

CScriptedEngine::~CScriptedEngine()
{
    Log("Destroy");
}

int CScriptedEngine::Initialize()
{
    if (m_script->initializeDelayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(m_script->initializeDelayMs));
    // Logged after the delay, so the entry marks the end of a slow start, and it appears even when
    // the scripted result is a failure.
    Log("Initialize");
    return m_script->initializeResult;
}

void CScriptedEngine::Shutdown()
{
    Log("Shutdown");
}

int CScriptedEngine::GetProperty(int id, QByteArray* value)
{
    // A failing read leaves *value untouched, while an id without an entry succeeds with an empty
    // value.
    if (m_script->failingGets.contains(id))
        return kEngineFail;
    *value = m_script->properties.value(id);
    return kEngineOk;
}

int CScriptedEngine::SetProperty(int id, const QByteArray& value)
{
    if (m_script->failingSets.contains(id))
        return kEngineFail;
    // The write reports success but stores nothing, so only reading the name back shows that it
    // was not taken.
    if (id == kPropUserName && !m_script->stickyUserName.isEmpty())
        return kEngineOk;
    m_script->properties[id] = value;
    return kEngineOk;
}

int CScriptedEngine::CreateCall(const QByteArray& address, std::shared_ptr<IEngineCall>* call)
{
    Log("CreateCall " + address);
    // The attempt is already logged here. A negative result leaves both *call and m_lastCall as
    // they were.
    if (m_script->createCallResult < 0)
        return m_script->createCallResult;
    m_lastCall = std::make_shared<Call>(this, false, QByteArray());
    *call = m_lastCall;
    return kEngineOk;
}

std::shared_ptr<CScriptedEngine::Call> CScriptedEngine::NewIncomingCall(const QByteArray& source)
{
    // Only makes the object; the sink is not told, so the test has to announce the call through
    // Sink() itself.
    m_lastCall = std::make_shared<Call>(this, true, source);
    return m_lastCall;
}

std::shared_ptr<CScriptedEngine::Conference> CScriptedEngine::NewConference()
{
    return std::make_shared<Conference>(this);
}

} // namespace zelto
