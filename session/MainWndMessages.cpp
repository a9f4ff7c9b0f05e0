// The controller's voice messages: downloads one at a time, room for those
// that could not be stored, and the account change.
#include "session/MainWnd.h"

#include "platform/TextFormat.h"
#include "platform/UserMessages.h"
#include "resources/StringTable.h"
#include "session/ServiceDefaults.h"
#include "session/WebReplies.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace zelto {

namespace {

QByteArray firstId(const QByteArray& ids)
{
    const qsizetype comma = ids.indexOf(',');
    return comma < 0 ? ids : ids.left(comma);
}

// The list without the first occurrence of the id.
QByteArray withoutId(const QByteArray& ids, const QByteArray& id)
{
    QList<QByteArray> parts = ids.split(',');
    parts.removeOne(id);
    parts.removeAll(QByteArray());
    return parts.join(',');
}

} // namespace

bool CMainWnd::IsStored(int messageId) const
{
    // Placeholders (ids still to fetch) carry no date.
    return m_store.IndexOf(messageId) >= 0;
}

void CMainWnd::OpenMessageStore()
{
    m_displayList.clear();
    m_store.Reload(m_identity.Primary, m_pendingIds);
    m_store.FillDisplayList(m_displayList);
}

LRESULT CMainWnd::OnNewMessage(const WindowMessage& msg)
{
    m_util.Trace("OnNewMessage\n");
    if (m_downloadRequest || m_pendingIds.isEmpty())
        return 0;
    if (m_identity.DIDEXTID.isEmpty()) {
        // Not logged in yet: the request could not name the account.
        m_deferredRetrievingType = static_cast<int>(msg.lParam);
        return 0;
    }
    m_deferredRetrievingType = 0;
    m_downloadingId = firstId(m_pendingIds);
    auto request = NewRequest(kDownloadRequest, &m_downloadUrl);
    const int32_t token = CUtility::MakeWebToken(m_identity.Password, m_identity.DIDEXTID);
    m_downloadUrl.SetUrl(
        FormatText(StringText(IDS_URL_GET_MESSAGE), WebBaseFor(m_identity.Server).constData(),
                   UrlValue(m_identity.DIDEXTID).constData(), token, UrlValue(m_downloadingId).constData(),
                   m_prefs.AudioType, static_cast<int>(msg.lParam)));
    m_downloadRequest = request;
    m_webClient.Start(request);
    m_store.Save();
    return 0;
}

void CMainWnd::OnDownloadComplete(int status)
{
    if (!m_downloadRequest)
        return;
    const QByteArray body = m_downloadRequest->body;
    m_downloadRequest.reset();
    if (status == 404) {
        // The server has no such message: asking again would hold up every
        // message behind it for good.
        m_util.Trace("Message " + m_downloadingId + " unknown to the server: dropped\n");
        m_pendingIds = withoutId(m_pendingIds, m_downloadingId);
        m_store.RemoveUnstored(CUtility::ReadNumber(m_downloadingId));
        m_store.Save();
        if (!m_pendingIds.isEmpty())
            PostToSelf(WM_NEW_MESSAGE, 0, 1);
        return;
    }
    if (status != 200 || body.isEmpty())
        return; // the id stays first in the list and is asked for again later
    if (!MManager::HoldsWholeAudio(body)) {
        // Cut short, or a length that lied: the server counts it as fetched,
        // so it is kept waiting here and asked for again at the next list.
        m_util.Trace("Message " + m_downloadingId + " came incomplete: asked for again later\n");
        return;
    }

    // The id is the one this request asked for, even if the list changed
    // meanwhile (a new message list from the server).
    const int messageId = CUtility::ReadNumber(m_downloadingId);
    if (IsStored(messageId)) {
        // Fetched once already (a message list from the server crossed the
        // first download): kept once.
        m_pendingIds = withoutId(m_pendingIds, m_downloadingId);
        m_store.RemoveUnstored(messageId);
        if (!m_pendingIds.isEmpty())
            PostToSelf(WM_NEW_MESSAGE, 0, 1);
        return;
    }
    const VoiceMessage message = ReadDownloadReply(body, m_identity.Primary, messageId);
    if (!m_store.WriteAudio(body, message.fileName)) {
        // Never indexed without its audio: the server counts it as fetched,
        // so only its placeholder here brings it back.
        AudioNotStored(messageId, body.size());
        return;
    }
    m_store.Add(message);
    m_store.RemoveUnstored(messageId);
    m_pendingIds = withoutId(m_pendingIds, m_downloadingId);

    MessageListItem item;
    item.isNew = 1;
    item.messageId = messageId;
    item.callerId = message.callerId;
    item.time = message.time;
    item.date = message.date;
    item.length = message.length;
    m_newItems.append(item);
    PostToPhone(WM_MESSAGES_CHANGED, 0, 1);
    // The pending list is kept in the index as placeholders until fetched.
    if (m_store.Save() == 1) {
        // Room again: a later failure is told again.
        m_indexUnsaved = false;
        if (m_store.Unstored().isEmpty())
            m_toldNotStored = m_toldIndexUnsaved = false;
    }
    if (!m_pendingIds.isEmpty())
        PostToSelf(WM_NEW_MESSAGE, 0, 1);
}

void CMainWnd::AudioNotStored(int32_t messageId, qsizetype bytes)
{
    const bool full = m_store.LastWriteWasFull();
    m_util.TraceF("Message %d not stored (error %d): kept to be fetched again\n", messageId,
                  m_store.LastWriteError());
    m_pendingIds = withoutId(m_pendingIds, m_downloadingId);
    m_store.AddUnstored(messageId);
    m_storeNeed = std::max<qint64>(m_storeNeed, bytes);
    m_indexUnsaved = m_store.Save() != 1;
    // The rest of the queue waits for room too (the server keeps listing
    // those); the timer looks for room and goes on.
    SetTimer(kStoreRetryTimer, m_storeRetryMs);
    const QByteArray where =
        QFile::encodeName(QDir::cleanPath(QFileInfo(MManager::MessageFolder()).absoluteFilePath()));
    if (m_indexUnsaved && !m_toldIndexUnsaved) {
        m_util.Trace("Message index not saved either\n");
        m_toldIndexUnsaved = m_toldNotStored = true;
        m_prompt->ShowMessage(FormatText(StringText(IDS_MSG_INDEX_NOT_SAVED), where.constData()));
    } else if (!m_toldNotStored) {
        m_toldNotStored = true;
        m_prompt->ShowMessage(
            FormatText(StringText(full ? IDS_MSG_DISK_FULL : IDS_MSG_NOT_STORED), where.constData()));
    }
}

void CMainWnd::RetryUnstored()
{
    if (m_store.Unstored().isEmpty() && !m_indexUnsaved) {
        KillTimer(kStoreRetryTimer);
        return;
    }
    // A download only when there is room for it: on a full disk it would
    // only be fetched and lost again.
    const qint64 free = MManager::FreeBytes();
    if (free >= 0 && free < m_storeNeed + kStoreMargin)
        return;
    if (m_indexUnsaved && m_store.Save() == 1)
        m_indexUnsaved = false;
    KillTimer(kStoreRetryTimer);
    if (m_store.Unstored().isEmpty())
        return;
    // The unstored first, as placeholders are at a start.
    QByteArrayList ids;
    for (int32_t id : m_store.Unstored())
        ids << QByteArray::number(id);
    for (const QByteArray& id : m_pendingIds.split(','))
        if (!id.isEmpty() && !ids.contains(id))
            ids << id;
    m_pendingIds = ids.join(',');
    PostToSelf(WM_NEW_MESSAGE, 0, 4);
}

void CMainWnd::AbandonDownload()
{
    if (!m_downloadRequest)
        return;
    m_downloadRequest->cancel = 1;
    m_downloadRequest.reset();
    // The next start fetches it again from its placeholder.
    if (!m_downloadingId.isEmpty()) {
        m_store.AddUnstored(CUtility::ReadNumber(m_downloadingId));
        m_store.Save();
    }
}

LRESULT CMainWnd::OnAccountChanged(const WindowMessage&)
{
    AbandonDownload();
    m_pendingIds.clear();
    OpenMessageStore();
    PostToPhone(WM_ACCOUNT_CHANGED);
    if (!m_pendingIds.isEmpty())
        PostToSelf(WM_NEW_MESSAGE, 0, 4);
    // The call engine follows the account: started afresh for the new one,
    // or started now if it never was (a first start without an account).
    if (m_confManager->m_initialized)
        m_confManager->Uninitialize();
    InitializeConfManager();
    // The user's own action: the session that follows (the phone window asks
    // for it) starts without a wait, and a later loss waits as after a good
    // session.
    m_reconnect.Reset();
    return 0;
}

} // namespace zelto
