#pragma once

#include <QImage>
#include <QRgb>

#include <vector>

class QPainter;

namespace zelto {

// One picture of the skinned windows, loaded from the program's resources
// by number (":/bitmaps/<n>.png", with its twice-size twin "<n>@2x.png"),
// and the four ways the skin draws it. On a target with a device pixel
// ratio above 1 the twin is drawn, at the same geometry in device-
// independent pixels. Sizes and coordinates are those of the normal
// picture. An empty picture draws nothing.
class SkinBitmap {
public:
    SkinBitmap() = default;

    // Replaces the picture by resource number n; a missing resource leaves
    // the picture empty. Marks the object loaded either way.
    void Load(int number);
    // The same, but read and decoded only when first drawn or measured: for
    // pictures that may never show (a button's pressed or hover face).
    void LoadWhenUsed(int number);
    // Replaces the picture by the given images (the twin may be null).
    void SetImages(const QImage& image, const QImage& image2x = QImage());

    bool IsLoaded() const { return m_loaded; }
    bool IsEmpty() const { return Decoded().isNull(); }
    int Width() const { return Decoded().width(); }
    int Height() const { return Decoded().height(); }
    const QImage& Image() const { return Decoded(); }
    // The twin is read from the resources the first time it is needed, so
    // a screen of normal density never decodes or keeps it.
    const QImage& Image2x() const;

    // The whole picture with its top-left corner at (x, y).
    void Draw(int x, int y, QPainter& target) const;
    // The picture shifted so that its point (sourceX, sourceY) lands at
    // (x, y); what lies beyond the picture's edges is not drawn.
    void DrawPart(int sourceX, int sourceY, int x, int y, QPainter& target) const;
    // The whole picture stretched into the rectangle.
    void DrawStretched(int x, int y, int width, int height, QPainter& target) const;
    // The whole picture at (x, y) except the pixels that have exactly the
    // transparent colour, where the target keeps what it had.
    void DrawTransparent(QPainter& target, int x, int y, QRgb transparent) const;

    // Starts decoding the given pictures on a worker thread, in order, so
    // start-up does it beside other work; a Load of one of them takes the
    // decoded picture, waits for the one being decoded, or decodes one not
    // yet begun itself.
    static void Preload(std::vector<int> numbers);

    // Resource names of a picture and of an icon.
    static QString ResourceName(int number, bool twice = false);
    static QString IconResourceName(int number, bool twice = false);

private:
    const QImage& Decoded() const
    {
        if (m_unreadNumber)
            DecodeUnread();
        return m_image;
    }
    void DecodeUnread() const;
    const QImage& ImageFor(const QPainter& target) const;
    const QImage& KeyedFor(const QPainter& target, QRgb transparent) const;

    mutable QImage m_image;
    mutable int m_unreadNumber = 0; // resource to read at first use; 0 when read
    mutable QImage m_image2x;
    mutable int m_twinNumber = 0; // resource still to read for the twin; 0 when done
    bool m_loaded = false;
    // The keyed copies of the last transparent colour asked for.
    mutable QImage m_keyed;
    mutable QImage m_keyed2x;
    mutable QRgb m_keyColour = 0;
    mutable bool m_keyedValid = false;
};

} // namespace zelto
