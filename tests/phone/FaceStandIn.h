#pragma once

// A small stand-in for the phone window as its parts see it: a real LCD
// screen on an off-screen surface, timers and mode as data, a trace log.

#include "app/SettingsRecords.h"
#include "phone/LcdScreen.h"
#include "phone/PhonePart.h"

#include <QImage>
#include <QMap>
#include <QRecursiveMutex>

namespace zelto::test {

class FaceStandIn : public IPhoneFace {
public:
    static constexpr QRect kLcdRect{12, 96, 287, 160};

    FaceStandIn() : surface(500, 300, QImage::Format_RGB32)
    {
        surface.fill(Qt::black);
        lcd.Create(&surface, kLcdRect.x(), kLcdRect.y(), kLcdRect.width(), kLcdRect.height(), &lock, nullptr);
        lcd.SetClipRegion(QRegion(kLcdRect));
    }

    CLcdScreen& Lcd() override { return lcd; }
    SkinButton* Button(int) const override { return nullptr; }
    SkinSlider* ScrollSlider() const override { return nullptr; }
    SkinSlider* PositionBar() const override { return nullptr; }
    void RefreshLcd() override
    {
        ++refreshes;
        lcd.Paint(false);
    }
    void DrawAlertLine(const QByteArray&) override {}
    void SetTimer(int id, int periodMs) override { timers[id] = periodMs; }
    void KillTimer(int id) override { timers.remove(id); }
    bool IsTimerActive(int id) const override { return timers.contains(id); }
    int GetMode() const override { return mode; }
    void SetMode(int m) override { mode = m; }
    int GetSessionState() const override { return 2; }
    bool PostToController(uint32_t, WPARAM, LPARAM) override { return true; }
    bool PostTextToController(uint32_t, const QByteArray&, WPARAM, LPARAM) override { return true; }
    Preferences* Prefs() const override { return nullptr; }
    Identity* Ident() const override { return identity; }
    ISoundPlayer* Sound() const override { return nullptr; }
    IUserPrompt* Prompt() const override { return nullptr; }
    void Trace(const char* text) const override { traces << QByteArray(text); }
    // The rest of the face the level part never uses; plain members, so the
    // stand-in fits the face as it grows.
    void SetStatusText(const QByteArray&) {}
    bool PostToPhone(uint32_t, WPARAM = 0, LPARAM = 0) { return true; }
    void ActivatePhone() {}
    void SetNotifyBlink(bool) {}
    void RefreshTray() {}
    bool WindowHidden() const { return false; }
    void Notify(const QString&, const QString&) {}
    QByteArray NameForNumber(const QByteArray&) const { return {}; }

    QImage surface;
    QRecursiveMutex lock;
    CLcdScreen lcd;
    QMap<int, int> timers;
    int mode = 0;
    int refreshes = 0;
    Identity* identity = nullptr;
    mutable QByteArrayList traces;
};

} // namespace zelto::test
