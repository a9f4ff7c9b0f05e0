#pragma once

#include <QPointer>
#include <QSize>
#include <QWidget>

#include <vector>

class QSizeGrip;

namespace zelto {

// A window whose chosen child controls follow its right and bottom edges
// while the user resizes it, and which never shrinks below the size it was
// created with. Controls are placed by hand (the skinned windows draw their
// own frame); each anchor moves or stretches its control by the change of
// the client size, counted from the creation size (so the first size event,
// which reports the creation size, moves nothing). A size grip in the bottom-right corner resizes the window.
class CResizableDialog : public QWidget {
    Q_OBJECT
public:
    enum Anchor : int {
        MoveRight = 1,    // moves with the width change
        MoveDown = 2,     // moves with the height change
        StretchRight = 4, // the right edge follows the width change (wins over 1)
        StretchDown = 8,  // the bottom edge follows the height change (wins over 2)
    };

    // Made at the creation size, which becomes the minimum size.
    CResizableDialog(QSize creationSize, QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::Window);
    ~CResizableDialog() override;

    // Anchors a child control; flags of 0 add nothing. A control that is gone
    // by the time of a resize is skipped.
    void AddAnchor(QWidget* control, int flags);
    QSize CreationSize() const { return m_minimum; }
    // The client size the next change is measured from.
    QSize LastSize() const { return m_last; }
    void SetLastSize(QSize size) { m_last = size; }
    QSizeGrip* SizeGrip() const { return m_grip; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    // Moves the anchored controls for a new client size. A hidden window
    // gets its resize event only when shown; calling this after a resize
    // lays the controls out at once.
    void ApplyAnchors(QSize now);

private:
    struct Entry {
        QPointer<QWidget> control;
        int flags = 0;
    };
    std::vector<Entry> m_anchors;
    QSize m_last;
    QSize m_minimum;
    QSizeGrip* m_grip = nullptr;
};

} // namespace zelto
