#include "skin/SkinBitmap.h"

#include "skin/SkinResources.h"

#include <QCoreApplication>
#include <QPainter>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace zelto {

namespace {

QImage loadOpaque(const QString& name)
{
    QImage image(name);
    if (image.isNull())
        return {};
    return image.convertToFormat(QImage::Format_RGB32);
}

// A copy in which exactly the pixels of the key colour are see-through.
QImage keyed(const QImage& image, QRgb key)
{
    if (image.isNull())
        return {};
    QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QRgb rgbKey = key & 0x00FFFFFF;
    for (int y = 0; y < out.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            if ((line[x] & 0x00FFFFFF) == rgbKey)
                line[x] = 0;
        }
    }
    out.setDevicePixelRatio(image.devicePixelRatio());
    return out;
}

// The pictures Preload decodes ahead: those queued, the one in hand and
// those done, until a Load takes them.
struct Preloads {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<int> queued;
    int inHand = 0;
    std::map<int, QImage> done;
    std::thread worker;

    ~Preloads()
    {
        if (worker.joinable())
            worker.join();
    }
};

Preloads& preloads()
{
    static Preloads p;
    return p;
}

void decodeQueued()
{
    Preloads& p = preloads();
    std::unique_lock<std::mutex> locker(p.lock);
    while (!p.queued.empty()) {
        const int number = p.queued.front();
        p.queued.pop_front();
        p.inHand = number;
        locker.unlock();
        QImage image = loadOpaque(SkinBitmap::ResourceName(number));
        locker.lock();
        p.done[number] = std::move(image);
        p.inHand = 0;
        p.changed.notify_all();
    }
}

// The picture decoded ahead, or a null image when it was not (or not yet
// begun: the caller then decodes it itself).
QImage takePreloaded(int number, bool* found)
{
    Preloads& p = preloads();
    std::unique_lock<std::mutex> locker(p.lock);
    p.changed.wait(locker, [&] { return p.inHand != number; });
    *found = false;
    if (const auto it = p.done.find(number); it != p.done.end()) {
        *found = true;
        QImage image = std::move(it->second);
        p.done.erase(it);
        return image;
    }
    p.queued.erase(std::remove(p.queued.begin(), p.queued.end(), number), p.queued.end());
    return {};
}

// Picture `number`: decoded ahead if it was, else now.
QImage readPicture(int number)
{
    SkinResources::Init();
    bool found = false;
    QImage image = takePreloaded(number, &found);
    return found ? image : loadOpaque(SkinBitmap::ResourceName(number));
}

bool wantsTwice(const QPainter& target)
{
    const QPaintDevice* device = target.device();
    return device && device->devicePixelRatioF() > 1.0;
}

} // namespace

QString SkinBitmap::ResourceName(int number, bool twice)
{
    return QStringLiteral(":/bitmaps/%1%2.png").arg(number).arg(twice ? QStringLiteral("@2x") : QString());
}

QString SkinBitmap::IconResourceName(int number, bool twice)
{
    return QStringLiteral(":/icons/%1%2.png").arg(number).arg(twice ? QStringLiteral("@2x") : QString());
}

void SkinBitmap::Preload(std::vector<int> numbers)
{
    SkinResources::Init();
    Preloads& p = preloads();
    std::lock_guard<std::mutex> locker(p.lock);
    if (p.worker.joinable() || numbers.empty())
        return;
    p.queued.assign(numbers.begin(), numbers.end());
    p.worker = std::thread(decodeQueued);
    // Joined before the resources and the image handlers go.
    qAddPostRoutine([] {
        Preloads& q = preloads();
        if (q.worker.joinable())
            q.worker.join();
        std::lock_guard<std::mutex> done(q.lock);
        q.queued.clear();
        q.done.clear();
    });
}

void SkinBitmap::Load(int number)
{
    SetImages(readPicture(number));
    if (!m_image.isNull())
        m_twinNumber = number;
}

void SkinBitmap::LoadWhenUsed(int number)
{
    SetImages(QImage());
    m_unreadNumber = number;
}

void SkinBitmap::DecodeUnread() const
{
    const int number = m_unreadNumber;
    m_unreadNumber = 0;
    m_image = readPicture(number);
    m_image.setDevicePixelRatio(1.0);
    if (!m_image.isNull())
        m_twinNumber = number;
}

const QImage& SkinBitmap::Image2x() const
{
    Decoded(); // the twin's number is known once the picture is read
    if (m_twinNumber) {
        const int number = m_twinNumber;
        m_twinNumber = 0;
        m_image2x = loadOpaque(ResourceName(number, true));
        // A twin that is not exactly twice the size would change the geometry.
        if (!m_image2x.isNull() && m_image2x.size() != m_image.size() * 2)
            m_image2x = QImage();
        if (!m_image2x.isNull())
            m_image2x.setDevicePixelRatio(2.0);
    }
    return m_image2x;
}

void SkinBitmap::SetImages(const QImage& image, const QImage& image2x)
{
    m_loaded = true;
    m_unreadNumber = 0;
    m_twinNumber = 0;
    m_image = image;
    m_image.setDevicePixelRatio(1.0);
    m_image2x = image2x;
    // A twin that is not exactly twice the size would change the geometry.
    if (!m_image2x.isNull() && m_image2x.size() != m_image.size() * 2)
        m_image2x = QImage();
    if (!m_image2x.isNull())
        m_image2x.setDevicePixelRatio(2.0);
    m_keyedValid = false;
    m_keyed = QImage();
    m_keyed2x = QImage();
}

const QImage& SkinBitmap::ImageFor(const QPainter& target) const
{
    if (wantsTwice(target) && !Image2x().isNull())
        return m_image2x;
    return Decoded();
}

const QImage& SkinBitmap::KeyedFor(const QPainter& target, QRgb transparent) const
{
    if (!m_keyedValid || m_keyColour != (transparent & 0x00FFFFFF)) {
        m_keyColour = transparent & 0x00FFFFFF;
        m_keyed = keyed(Decoded(), m_keyColour);
        m_keyed2x = QImage();
        m_keyedValid = true;
    }
    if (wantsTwice(target) && !Image2x().isNull()) {
        if (m_keyed2x.isNull())
            m_keyed2x = keyed(m_image2x, m_keyColour);
        return m_keyed2x;
    }
    return m_keyed;
}

void SkinBitmap::Draw(int x, int y, QPainter& target) const
{
    if (IsEmpty())
        return;
    target.drawImage(QPoint(x, y), ImageFor(target));
}

void SkinBitmap::DrawPart(int sourceX, int sourceY, int x, int y, QPainter& target) const
{
    if (IsEmpty())
        return;
    // Points of the picture left of or above the picture do not exist;
    // the target window begins where the picture does.
    if (sourceX < 0) {
        x -= sourceX;
        sourceX = 0;
    }
    if (sourceY < 0) {
        y -= sourceY;
        sourceY = 0;
    }
    const int w = Width() - sourceX;
    const int h = Height() - sourceY;
    if (w <= 0 || h <= 0)
        return;
    const QImage& image = ImageFor(target);
    const qreal s = image.devicePixelRatio();
    target.drawImage(QPointF(x, y), image, QRectF(sourceX * s, sourceY * s, w * s, h * s));
}

void SkinBitmap::DrawStretched(int x, int y, int width, int height, QPainter& target) const
{
    if (IsEmpty() || width <= 0 || height <= 0)
        return;
    const QImage& image = ImageFor(target);
    // Strips are stretched over whole areas: interpolate so a gradient
    // strip stays a gradient rather than bands.
    const bool smooth = target.testRenderHint(QPainter::SmoothPixmapTransform);
    target.setRenderHint(QPainter::SmoothPixmapTransform, true);
    target.drawImage(QRectF(x, y, width, height), image, QRectF(image.rect()));
    target.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
}

void SkinBitmap::DrawTransparent(QPainter& target, int x, int y, QRgb transparent) const
{
    if (IsEmpty())
        return;
    target.drawImage(QPoint(x, y), KeyedFor(target, transparent));
}

} // namespace zelto
