#pragma once

#include "platform/MessageWindow.h"
#include "skin/SkinBitmap.h"

#include <QRgb>
#include <QWidget>

#include <memory>
#include <vector>

namespace zelto {

// A push button of the skinned windows that draws itself from skin
// pictures over the part of its window's background that lies beneath it,
// so its pictures may have transparent corners. It reports a click by
// posting WM_COMMAND with its command id to its parent, can show a hover
// picture, switch between registered picture sets, repeat its command while
// held (with an accelerating period), and be lit from the keyboard. The
// window that creates it owns it and decides its pictures and place.
class SkinButton : public QWidget, public CMessageWindow {
    Q_OBJECT
public:
    // Timer of the minimum lit time of a keyboard press.
    static constexpr int kFlashTimerId = 116;
    static constexpr int kFlashMs = 250;
    // A repeat period never drops to this or below.
    static constexpr int kMinRepeatMs = 50;

    SkinButton();
    ~SkinButton() override;

    // Loads the pictures, takes the size of the normal one, places the
    // button at (x, y) in the parent and shows it. The parent receives the
    // commands when it is a message window.
    void CreateTwoImage(int normal, int pressed, const SkinBitmap* background, int x, int y, QWidget* parent,
                        int commandId, QRgb transparent);
    void CreateThreeImage(int normal, int pressed, int disabled, const SkinBitmap* background, int x, int y,
                          QWidget* parent, int commandId, QRgb transparent);
    // Where commands go when the parent is not itself a message window.
    void SetCommandTarget(WindowHandle target) { m_target = target; }

    void SetHoverImage(int picture);
    void SetAutoRepeat(int initialPeriod, int periodStep, int timerId);
    void AddImageSet(int setId, int normal, int pressed);
    void SelectImageSet(int setId);
    void SelectDefaultImageSet();
    int ImageSetId() const { return m_currentSetId; }
    void SetDoubleClickRepeats(bool repeats) { m_doubleClickRepeats = repeats; }

    void Enable();
    void Disable();
    bool IsButtonEnabled() const { return m_buttonEnabled; }

    // Keyboard: light the button while a key is down; Release with force
    // darkens it even before the minimum flash time has passed.
    void Press();
    void Release(bool force);

    int CommandId() const { return m_commandId; }
    bool IsLit() const { return m_isLit; }
    bool IsHovered() const { return m_isHovered; }
    // The picture a paint would show now (for tests and the owner).
    const SkinBitmap* CurrentImage() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void OnTimer(int id) override;

private:
    struct ImageSet {
        std::unique_ptr<SkinBitmap> normal;
        std::unique_ptr<SkinBitmap> pressed;
        int id = -1;
    };

    void Create(const SkinBitmap* background, int x, int y, QWidget* parent, int commandId, QRgb transparent);
    bool Inside(const QPoint& point) const;
    void TrackHover(const QPoint& point);
    void PostCommand();
    void StartRepeat();
    void StopRepeat();
    void ShowSet(const ImageSet& set);
    void RedrawNow();

    // Normal and pressed pictures before any set is registered; afterwards
    // they live in m_imageSets[0].
    std::unique_ptr<SkinBitmap> m_ownNormal;
    std::unique_ptr<SkinBitmap> m_ownPressed;
    SkinBitmap* m_normalImage = nullptr;
    SkinBitmap* m_pressedImage = nullptr;
    SkinBitmap m_hoverImage;
    SkinBitmap m_disabledImage;
    const SkinBitmap* m_backgroundImage = nullptr;
    std::vector<ImageSet> m_imageSets;

    int m_imageCount = 2;
    int m_x = 0;
    int m_y = 0;
    int m_commandId = 0;
    QRgb m_transparent = 0;
    WindowHandle m_target = 0;

    bool m_buttonEnabled = true;
    bool m_isLit = false;
    bool m_isHovered = false;
    bool m_hasHoverImage = false;
    bool m_buttonDown = false;
    bool m_doubleClickRepeats = true;
    bool m_swallowNextUp = false;
    bool m_flashPending = false;
    bool m_keyHold = false;
    int m_currentSetId = -1;

    bool m_autoRepeat = false;
    int m_repeatTimerId = 0;
    int m_initialPeriod = 0;
    int m_periodStep = 0;
    int m_repeatCount = 0;
};

} // namespace zelto
