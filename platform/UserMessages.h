#pragma once

#include <cstdint>

// The user messages through which the controller, the phone window, the
// conference manager, the phone book window and the HTTP workers talk.
// All are posted unless noted; parameters as in the comments.
namespace zelto {

constexpr uint32_t WM_USER = 0x400;

// controller -> controller (0, 0): an INCOMING was stored.
// controller -> phone (text: CALLERID, lParam: UserResponseTimeout in s).
constexpr uint32_t WM_INCOMING_CALL = 0x4C9;
// lParam: 0 other party hung up, 1 server sent HANGUP, 2 user hung up,
// 3 engine confirmed our own hang-up; controller -> phone: 0.
constexpr uint32_t HANGUP_EVENT = 0x4CB;
constexpr uint32_t WM_LOGOUT = 0x4CC;
constexpr uint32_t CALLEST_EVENT = 0x4CD;
constexpr uint32_t WM_ALREADY_LOGIN = 0x4CE;
// wParam: lookup handle; lParam: error << 16 | length.
constexpr uint32_t WM_HOST_LOOKUP = 0x4CF;
// text: the dialled number, read with a 40-byte buffer.
constexpr uint32_t WM_MAKE_CALL = 0x4D0;
constexpr uint32_t WM_ACCEPT_CALL = 0x4D1;
// lParam: 0 a new version is announced, 1 the new files are in place, 2 the
// new program ended without its word, 3 it gave its word.
constexpr uint32_t WM_AUTO_UPDATE = 0x4D2;
constexpr uint32_t WM_MESSAGES_CHANGED = 0x4D3;
// wParam: socket; lParam: read event.
constexpr uint32_t WM_SERVER_SOCKET = 0x4D4;
// to the controller: lParam a session step 1..5; to the phone: a state 0..7.
constexpr uint32_t WM_STATE_TRANSITION = 0x4D5;
// lParam: 1 after GETNEWMSGLIST or a download, 2 after NEWMESSAGE, 4 at start.
constexpr uint32_t WM_NEW_MESSAGE = 0x4D6;
constexpr uint32_t WM_PHONEBOOK_CHANGED = 0x4D8;
constexpr uint32_t WM_TAKE_MESSAGE = 0x4DA;
constexpr uint32_t WM_EXIT = 0x4DC;
// wParam: the message id; lParam: where the phone saw it in the list. The
// controller acts only on a message with that id.
constexpr uint32_t WM_DELETE_MESSAGE = 0x4DD;
// wParam: the newest message id the user saw; lParam: how many messages.
constexpr uint32_t WM_DELETE_ALL_MESSAGES = 0x4DE;
// text: the forward request; lParam: its length.
constexpr uint32_t WM_FORWARD_MESSAGE = 0x4DF;
// As WM_DELETE_MESSAGE: wParam the message id, lParam its place.
constexpr uint32_t WM_MARK_READ = 0x4E0;
// wParam: status << 16 | requestId.
constexpr uint32_t WM_HTTP_COMPLETE = 0x4E1;
// engine -> controller: sent, not posted. controller -> phone: wParam 1 with
// the "REASONSTR=" text when the server refused the number.
constexpr uint32_t WM_CALL_REJECTED = 0x4E2;
constexpr uint32_t WM_ACCOUNT_CHANGED = 0x4E3;
// text: the result text.
constexpr uint32_t WM_FORWARD_RESULT = 0x4E5;
constexpr uint32_t WM_ACTIVATE_PHONE = 0x4E7;
// server link -> controller: the connect started by CServerLink::Connect
// ended; wParam 1 connected, 0 failed; lParam the last error.
constexpr uint32_t WM_SERVER_CONNECT = 0x4E8;
// wave player -> its owner (the phone window): the voice message has played
// to its end.
constexpr uint32_t WM_PLAYBACK_ENDED = 0x4E9;
// phone -> controller: a keypad tone during a call. wParam the digit (sent
// to the far end as a telephone event) with lParam 1 when the tone starts
// (the microphone is muted in the call engine), lParam 0 when it is over
// (the microphone is heard again).
constexpr uint32_t WM_SEND_DTMF = 0x4EA;
// controller -> phone, sent: the program ends without the Exit question (it
// hands over to a new copy, or the desktop session ends); the window
// position, the levels and the phone book's geometry are saved now.
constexpr uint32_t WM_SAVE_PLACES = 0x4EB;

// The tray icon's callback message.
constexpr uint32_t WM_TRAY_NOTIFY = 0x465;

// Ordinary command message posted by skin buttons and menus; wParam holds
// the command id.
constexpr uint32_t WM_COMMAND = 0x0111;
// Scroll notifications of the skinned sliders, sent to their parent:
// wParam = code | position << 16, lParam = the slider's id.
constexpr uint32_t WM_HSCROLL = 0x0114;
constexpr uint32_t WM_VSCROLL = 0x0115;

// Reading buffers of the texts that travel with messages: a text is read
// into a buffer of this many bytes, so at most size - 1 characters arrive.
constexpr int kAtomBufferDefault = 256;
constexpr int kMakeCallBuffer = 40;

} // namespace zelto

namespace zelto {

// Window-system messages the controller handles like its own.
constexpr uint32_t WM_CLOSE = 0x0010;
constexpr uint32_t WM_QUERYENDSESSION = 0x0011;

} // namespace zelto
