// SPDX-License-Identifier: GPL-3.0-or-later
#include "TextureTiles.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "Cpus.h"
#include "TextureViews.h"
#include "VersionDiff.h"

namespace {

// Makes the tiles of a large picture on one to four worker threads and keeps them for drawing.
// SetSource() sets what to show, Want() queues the missing tiles in sight, a worker makes one from
// a band of rows or straight from the bytes in memory and leaves it in made_, and arrived() moves
// it to cache_, where Tile() finds it. The queue, the bands and made_ are shared under lock_;
// source_, cache_ and visible_ are used without it, so the view's calls and arrived() must share
// one thread. Each change of source raises generation_, and work begun under an older one is
// dropped.
constexpr int kTileWidth = 256;
// A band (a row of tiles, the texture's whole width) is read at once: at
// most this many bytes of it, so that its tiles are lower for the widest
// uncompressed textures.
constexpr std::uint64_t kBandBytes = std::uint64_t{8} << 20;
// The bands kept for the tiles still to make, and the tiles kept made.
constexpr std::uint64_t kBandBudget = std::uint64_t{16} << 20;
// A full tile of 256 × 256 pixels at 4 bytes each takes 256 KiB, so 96 of them fit.
constexpr std::uint64_t kTileBudget = std::uint64_t{24} << 20;

unsigned WorkerCount() {
    return std::clamp(UsableCpus(), 1u, 4u);
}

// Whether tiles are made from the bytes in memory rather than from bands: a shrunk tile covers
// more rows than a band holds, and a comparison needs two textures at once.
bool Direct(const TTileSource& Source) {
    return Source.Shift > 0 || Source.Against != nullptr;
}

int TileHeightFor(const TTileSource& Source) {
    if (Direct(Source)) return kTileWidth;
    std::uint32_t rows = 256;
    const std::uint32_t least = BlockRows(Source.Texture);
    // With 65,536 bytes a row, 256 rows take 16 MiB and are halved; 128 take exactly 8 MiB and
    // stay. It stops at one row of blocks, the least that can be decoded by itself, even if that
    // is over the limit.
    while (rows > least && RowsTexture(Source.Texture, Source.Mip, rows).dataSize > kBandBytes)
        rows /= 2;
    return static_cast<int>(std::max(rows, least));
}

// Adds the RGBA8 pixels (W × H, Stride bytes a row) into the picture Out
// (its rows OutStride apart) from (X, Y) on, each 2^Shift square of them
// one pixel: their mean, or their largest when Largest.
void Reduce(const std::uint8_t* In, int W, int H, std::size_t Stride, int Shift, bool Largest,
            std::uint8_t* Out, int OutW, int OutH, std::size_t OutStride, int X, int Y) {
    const int f = 1 << Shift;
    // A square cut off by the right or bottom edge still gives a pixel, made from the part that
    // exists.
    for (int oy = 0; oy * f < H && Y + oy < OutH; ++oy)
        for (int ox = 0; ox * f < W && X + ox < OutW; ++ox) {
            // With a Shift of at most 8 a square has 65,536 pixels, whose sum of at most
            // 16,711,680 fits easily.
            unsigned sum[4] = {}, most[4] = {};
            int count = 0;
            for (int y = oy * f; y < std::min(H, oy * f + f); ++y)
                for (int x = ox * f; x < std::min(W, ox * f + f); ++x, ++count) {
                    const std::uint8_t* p = In + static_cast<std::size_t>(y) * Stride + 4 * static_cast<std::size_t>(x);
                    for (int c = 0; c < 4; ++c) {
                        sum[c] += p[c];
                        most[c] = std::max<unsigned>(most[c], p[c]);
                    }
                }
            std::uint8_t* o = Out + static_cast<std::size_t>(Y + oy) * OutStride + 4 * static_cast<std::size_t>(X + ox);
            // Half the count is added to round to nearest: 10, 11, 11 and 11 sum to 43, and (43 +
            // 2) / 4 = 11.
            for (int c = 0; c < 4; ++c)
                o[c] = static_cast<std::uint8_t>(Largest ? most[c] : (sum[c] + count / 2) / count);
        }
}

} // namespace

QSize TTileSource::PictureSize() const {
    const std::uint32_t w = Texture.MipWidth(Mip), h = Texture.MipHeight(Mip);
    const std::uint32_t f = 1u << Shift;
    // Rounded up, so that leftover pixels keep a place: with Shift 3, a width of 1000 gives 125
    // and 1001 gives 126.
    return QSize(static_cast<int>((w + f - 1) / f), static_cast<int>((h + f - 1) / f));
}

TTextureTiles::TTextureTiles(std::function<void()> Arrived)
    : onArrived_(std::move(Arrived)), wakeUp_([this] { arrived(); }) {}

TTextureTiles::~TTextureTiles() {
    {
        // quit_ changes under the lock, so that a worker about to sleep cannot miss it. The new
        // generation releases those waiting in band().
        std::lock_guard guard(lock_);
        quit_ = true;
        queue_.clear();
        ++generation_;
    }
    // Workers sleep on either condition, so both are woken, and the lock is let go before the
    // joins because they need it to leave.
    wake_.notify_all();
    bandReady_.notify_all();
    for (std::thread& worker : workers_)
        worker.join();
}

void TTextureTiles::SetSource(std::shared_ptr<const TTileSource> Source) {
    if (!Source && !source_) return;
    const int tileHeight = Source ? TileHeightFor(*Source) : 256;
    {
        std::lock_guard guard(lock_);
        work_ = Source;
        // Tiles under way are not interrupted; their workers see the new number when they take the
        // lock again and drop the result. bandsReading_ is not cleared here: a reader takes out
        // its own rows when it is done, whatever the generation.
        ++generation_;
        workTileHeight_ = tileHeight;
        queue_.clear();
        underWay_.clear();
        bands_.clear();
        made_.clear();
    }
    bandReady_.notify_all();
    pictureSize_ = Source ? Source->PictureSize() : QSize();
    source_ = std::move(Source);
    tileHeight_ = tileHeight;
    cache_.clear();
    cachedBytes_ = 0;
    visible_ = {};
    // The threads start with the first source and then stay for later ones.
    if (source_ && workers_.empty()) {
        const unsigned workers = WorkerCount();
        for (unsigned i = 0; i < workers; ++i)
            workers_.emplace_back([this] { work(); });
    }
}

void TTextureTiles::Want(const QRect& Visible) {
    if (!source_) return;
    const QRect whole(QPoint(), pictureSize_);
    visible_ = Visible.intersected(whole);
    std::vector<std::pair<int, int>> wanted;
    if (!visible_.isEmpty()) {
        // Pixels 200 to 600 across touch the tiles 200 / 256 = 0 to 600 / 256 = 2.
        const int x0 = visible_.left() / tileWidth_, x1 = visible_.right() / tileWidth_;
        const int y0 = visible_.top() / tileHeight_, y1 = visible_.bottom() / tileHeight_;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                if (!cache_.contains({x, y})) wanted.emplace_back(x, y);
        // Nearest the centre first; a row of tiles together, as they share
        // their band.
        const double cx = visible_.center().x() / double(tileWidth_) - 0.5;
        // Less a half because the middle of tile n is at n + 0.5. A centre at pixel 700 with tiles
        // 256 high gives 2.23, so row 2 is made first, then 3, then 1.
        const double cy = visible_.center().y() / double(tileHeight_) - 0.5;
        std::stable_sort(wanted.begin(), wanted.end(), [&](const auto& a, const auto& b) {
            const double da = std::abs(a.second - cy), db = std::abs(b.second - cy);
            if (da != db) return da < db;
            return std::abs(a.first - cx) < std::abs(b.first - cx);
        });
    }
    {
        // The queue is replaced, not added to, so tiles scrolled out of sight before a worker took
        // them are not made. Those under way are left out, or a second worker would make them
        // again.
        std::lock_guard guard(lock_);
        queue_.clear();
        for (const auto& tile : wanted)
            if (!underWay_.contains(tile)) queue_.push_back(tile);
    }
    if (!wanted.empty()) wake_.notify_all();
}

const QImage* TTextureTiles::Tile(int X, int Y) {
    const auto it = cache_.find({X, Y});
    if (it == cache_.end()) return nullptr;
    // Marks the tile as just drawn for the choice in arrived(). The pointer holds until the cache
    // next changes.
    it->second.LastUse = ++uses_;
    return &it->second.Picture;
}

// Drops the source and waits until no worker is using it or any earlier one. The wait comes even
// when there was no source, as work for a former one may still be running.
void TTextureTiles::Quiesce() {
    SetSource(nullptr);
    std::unique_lock guard(lock_);
    idle_.wait(guard, [this] { return busy_ == 0; });
}

// ---- The workers -------------------------------------------------------------------------

void TTextureTiles::work() {
    std::unique_lock guard(lock_);
    for (;;) {
        wake_.wait(guard, [this] { return quit_ || !queue_.empty(); });
        if (quit_) return;
        const std::pair<int, int> tile = queue_.front();
        queue_.pop_front();
        // The worker's own reference keeps the source alive if SetSource() replaces it meanwhile.
        // Tile, source and generation are taken under one lock, so they belong together.
        const std::shared_ptr<const TTileSource> source = work_;
        const std::uint64_t generation = generation_;
        underWay_.insert(tile);
        ++busy_;
        QImage picture;
        if (Direct(*source)) {
            guard.unlock();
            try {
                picture = directTile(*source, tile.first, tile.second);
            } catch (const std::bad_alloc&) {
                // Running out of memory costs this one tile; an exception leaving the thread would
                // end the program.
                picture = QImage();
            }
            guard.lock();
        }
        const std::shared_ptr<const TBand> rows = Direct(*source) ? nullptr : band(guard, tile.second);
        // A band that could not be read is kept with its Error, so that other tiles of its row
        // find the failure without reading again.
        if (rows && rows->Error.empty() && generation == generation_) {
            guard.unlock();
            const DdsTexture& t = source->Texture;
            const std::uint32_t x = static_cast<std::uint32_t>(tile.first) * kTileWidth;
            DecodedImage pixels;
            // The last column is narrower: in a mip 1000 wide, tile 3 starts at 768 and has 232
            // pixels.
            pixels.width = std::min<std::uint32_t>(kTileWidth, t.MipWidth(source->Mip) - x);
            pixels.height = rows->Texture.height;
            pixels.type = t.pixelType;
            try {
                pixels.pixels.resize(pixels.RowBytes() * pixels.height);
                // The band is described as a texture of its own, hence mip 0 and row 0 here, while
                // x still counts across the full width. An empty answer means success.
                if (DecodeSurfaceRect(rows->Texture, 0, rows->Bytes, x, 0, pixels.width, pixels.height,
                                      pixels.pixels.data(), pixels.RowBytes())
                        .empty()) {
                    if (source->Reconstruct) ReconstructNormalZ(pixels);
                    picture = TexturePicture(pixels, source->Signed, source->Hdr, source->Channels);
                }
            } catch (const std::bad_alloc&) {
                picture = QImage();
            }
            guard.lock();
        }
        // Under a newer generation underWay_ may hold the same tile for the new source, so an
        // outdated worker must not erase it.
        if (generation == generation_) {
            underWay_.erase(tile);
            if (!picture.isNull()) {
                made_.push_back({tile.first, tile.second, std::move(picture)});
                // One wake serves the tiles that gather until arrived() runs; it takes them and
                // clears the flag under the same lock, so none is left without a wake.
                if (!wakePending_) {
                    wakePending_ = true;
                    wakeUp_.Wake();
                }
            }
        }
        // The lock stays held until the next wait, by which time this round's source and band are
        // released; Quiesce() therefore returns after they are gone.
        --busy_;
        idle_.notify_all();
    }
}

// Gives the band of tile row Y, from bands_ or by reading it. The caller holds the lock on entry
// and has it again on return, but it is let go while waiting and reading, so shared state may have
// changed. Null means quitting or another source.
std::shared_ptr<const TTextureTiles::TBand> TTextureTiles::band(std::unique_lock<std::mutex>& Guard,
                                                                 int Y) {
    const std::uint64_t generation = generation_;
    for (;;) {
        if (quit_ || generation != generation_) return nullptr;
        if (const auto it = bands_.find(Y); it != bands_.end()) {
            it->second->LastUse = ++bandUses_;
            return it->second;
        }
        // If another worker is reading this row, waiting for it saves a second read. After each
        // wake everything is checked again, as the source may have changed.
        if (!bandsReading_.contains(Y)) break;
        bandReady_.wait(Guard);
    }
    const std::shared_ptr<const TTileSource> source = work_;
    const int tileHeight = workTileHeight_;
    // A part read costs the bytes before it in its chunk (they are
    // inflated on the way): the wanted bands next to this one come along.
    int first = Y, last = Y;
    if (source->Parts) {
        const std::uint64_t bytes = RowsTexture(source->Texture, source->Mip, static_cast<std::uint32_t>(tileHeight)).dataSize;
        // A neighbour comes along if a queued tile needs it and nobody has it or is reading it.
        auto wanted = [&](int row) {
            if (row < 0 || bands_.contains(row) || bandsReading_.contains(row)) return false;
            return std::any_of(queue_.begin(), queue_.end(), [row](const auto& t) { return t.second == row; });
        };
        // Counts the band about to be added: with bands of 2 MiB, three grow to four, as 4 * 2 = 8
        // MiB is just allowed, and a fifth is refused.
        auto room = [&] { return std::uint64_t(last - first + 2) * bytes <= kBandBudget / 2; };
        while (room() && wanted(first - 1))
            --first;
        while (room() && wanted(last + 1))
            ++last;
    }
    // Marked before the lock is let go, so that other workers wait for these rows.
    for (int row = first; row <= last; ++row)
        bandsReading_.insert(row);
    Guard.unlock();
    std::vector<std::shared_ptr<TBand>> made = readBands(*source, tileHeight, first, last);
    Guard.lock();
    // Done before the generation is checked: rows left marked by an outdated read would keep
    // workers for the new source waiting without end.
    for (int row = first; row <= last; ++row)
        bandsReading_.erase(row);
    bandReady_.notify_all();
    // Bands of the former source must not enter the map, whose keys are just row numbers.
    if (generation != generation_) return nullptr;
    for (int row = first; row <= last; ++row) {
        made[static_cast<std::size_t>(row - first)]->LastUse = ++bandUses_;
        bands_[row] = made[static_cast<std::size_t>(row - first)];
    }
    // The bands least lately used go beyond the budget, but not those just read.
    for (;;) {
        std::uint64_t bytes = 0;
        auto oldest = bands_.end();
        for (auto it = bands_.begin(); it != bands_.end(); ++it) {
            bytes += it->second->Bytes.size();
            if ((it->first < first || it->first > last) &&
                (oldest == bands_.end() || it->second->LastUse < oldest->second->LastUse))
                oldest = it;
        }
        if (bytes <= kBandBudget || oldest == bands_.end()) break;
        // A worker still decoding from this band holds its own reference, so the bytes last until
        // it is done.
        bands_.erase(oldest);
    }
    return made[static_cast<std::size_t>(Y - first)];
}

// Reads the rows of First to Last in one go and cuts them into bands, one for each row of tiles.
// It works from its arguments alone, as it runs without the lock. A failed read is reported in the
// Error of every band.
std::vector<std::shared_ptr<TTextureTiles::TBand>> TTextureTiles::readBands(const TTileSource& Source,
                                                                            int TileHeight, int First,
                                                                            int Last) {
    std::vector<std::shared_ptr<TBand>> made;
    for (int row = First; row <= Last; ++row)
        made.push_back(std::make_shared<TBand>());
    const DdsTexture& t = Source.Texture;
    const std::uint32_t height = t.MipHeight(Source.Mip);
    const auto top = static_cast<std::uint32_t>(First) * static_cast<std::uint32_t>(TileHeight);
    // The last band ends with the mip: at height 1000 and tiles 256 high, row 3 covers 768 to
    // 1000, 232 rows.
    const auto end = std::min<std::uint64_t>(std::uint64_t(Last + 1) * static_cast<std::uint32_t>(TileHeight), height);
    std::string error;
    std::vector<std::uint8_t> bytes;
    DdsTexture rows;
    if (top >= end) {
        error = "The area to read lies outside the texture";
    } else {
        // The whole file in memory reads as parts of it.
        TTextureParts inMemory;
        if (!Source.Parts && Source.Bytes)
            inMemory.Read = [whole = Source.Bytes](std::uint64_t From, std::uint64_t Size,
                                                   std::vector<std::uint8_t>& Out, std::uint64_t& Total) {
                Total = whole->size();
                // A read past the end is cut short rather than refused: of 100 bytes, 20 asked for
                // from 90 give 10.
                From = std::min<std::uint64_t>(From, Total);
                const auto at = whole->begin() + static_cast<std::ptrdiff_t>(From);
                Out.assign(at, at + static_cast<std::ptrdiff_t>(std::min(Size, Total - From)));
                return std::string();
            };
        try {
            error = ReadMipRows(Source.Parts ? *Source.Parts : inMemory, t, 0, Source.Mip, top,
                                static_cast<std::uint32_t>(end - top), bytes, rows);
        } catch (const std::exception& e) {
            error = e.what();
        }
    }
    std::uint64_t at = 0;
    for (int row = First; row <= Last; ++row) {
        TBand& band = *made[static_cast<std::size_t>(row - First)];
        if (!error.empty()) {
            band.Error = error;
            continue;
        }
        const std::uint32_t from = static_cast<std::uint32_t>(row) * static_cast<std::uint32_t>(TileHeight);
        band.Texture = RowsTexture(t, Source.Mip, std::min<std::uint32_t>(static_cast<std::uint32_t>(TileHeight), height - from));
        // Each band gets a copy of its part, so that it can be dropped from the budget without its
        // neighbours.
        band.Bytes.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                          bytes.begin() + static_cast<std::ptrdiff_t>(at + band.Texture.dataSize));
        at += band.Texture.dataSize;
    }
    return made;
}

// Makes a tile from the whole texture in memory, shrunk by Shift and, with Against, as the
// difference of two textures. Whatever cannot be done gives a null image, which work() does not
// pass on.
QImage TTextureTiles::directTile(const TTileSource& Source, int X, int Y) {
    const DdsTexture& t = Source.Texture;
    // Shift ends at 8 because 2^8 is the side of the squares decoded below: beyond it several
    // squares would fall on one pixel and overwrite each other.
    if (!Source.Bytes || Source.Shift < 0 || Source.Shift > 8 || (Source.Against && !Source.Against->Bytes))
        return {};
    const std::uint32_t width = t.MipWidth(Source.Mip), height = t.MipHeight(Source.Mip);
    const TTileSource* other = Source.Against.get();
    if (other && (other->Texture.MipWidth(other->Mip) != width || other->Texture.MipHeight(other->Mip) != height))
        return {};
    // The mip's pixels the tile stands for.
    const std::uint32_t span = std::uint32_t{kTileWidth} << Source.Shift;
    // In 64 bits, so that a large tile number cannot wrap round to a place inside the mip.
    const std::uint64_t x0 = std::uint64_t(X) * span, y0 = std::uint64_t(Y) * span;
    if (X < 0 || Y < 0 || x0 >= width || y0 >= height) return {};
    const auto w = static_cast<std::uint32_t>(std::min<std::uint64_t>(span, width - x0));
    const auto h = static_cast<std::uint32_t>(std::min<std::uint64_t>(span, height - y0));
    std::span<const std::uint8_t> surface, otherSurface;
    if (!SurfaceBytes(t, *Source.Bytes, 0, Source.Mip, surface).empty()) return {};
    if (other && !SurfaceBytes(other->Texture, *other->Bytes, 0, other->Mip, otherSurface).empty()) return {};
    const int f = 1 << Source.Shift;
    // A new QImage has undefined pixels; the squares below cover the whole tile, so each one is
    // written.
    QImage out(static_cast<int>((w + f - 1) / f), static_cast<int>((h + f - 1) / f), QImage::Format_RGBA8888);
    if (out.isNull()) return {};
    const std::array<bool, 4> mask = {Source.Channels.R, Source.Channels.G, Source.Channels.B, Source.Channels.A};
    // A square of at most kTileWidth of the mip's pixels at a time, so that
    // a shifted tile never holds more than that decoded.
    const auto decode = [](const TTileSource& From, std::span<const std::uint8_t> Surface, std::uint32_t X0,
                           std::uint32_t Y0, std::uint32_t W, std::uint32_t H, DecodedImage& Pixels) {
        Pixels.width = W;
        Pixels.height = H;
        Pixels.type = From.Texture.pixelType;
        Pixels.pixels.resize(Pixels.RowBytes() * H);
        if (!DecodeSurfaceRect(From.Texture, From.Mip, Surface, X0, Y0, W, H, Pixels.pixels.data(),
                               Pixels.RowBytes())
                 .empty())
            return false;
        if (From.Reconstruct) ReconstructNormalZ(Pixels);
        return true;
    };
    // Kept outside the loops so that the buffers can be used again from square to square.
    DecodedImage a, b;
    for (std::uint32_t sy = 0; sy < h; sy += kTileWidth)
        for (std::uint32_t sx = 0; sx < w; sx += kTileWidth) {
            const std::uint32_t sw = std::min<std::uint32_t>(kTileWidth, w - sx), sh = std::min<std::uint32_t>(kTileWidth, h - sy);
            const auto px = static_cast<std::uint32_t>(x0) + sx, py = static_cast<std::uint32_t>(y0) + sy;
            if (!decode(Source, surface, px, py, sw, sh, a)) return {};
            // Exact, as sx and sy are multiples of 256 and f divides 256: at sx 512 with f 8, the
            // square starts at pixel 64.
            const int ox = static_cast<int>(sx) / f, oy = static_cast<int>(sy) / f;
            if (other) {
                if (!decode(*other, otherSurface, px, py, sw, sh, b)) return {};
                TPixelDifference difference;
                if (!PixelDifference(a, Source.Signed, b, other->Signed, Source.Amplify, mask, difference).empty())
                    return {};
                // The largest difference, not the mean, so that a single changed pixel still shows
                // in a shrunk tile.
                Reduce(difference.Image.pixels.data(), static_cast<int>(sw), static_cast<int>(sh),
                       difference.Image.RowBytes(), Source.Shift, true, out.bits(), out.width(), out.height(),
                       static_cast<std::size_t>(out.bytesPerLine()), ox, oy);
            } else {
                const QImage picture = TexturePicture(a, Source.Signed, Source.Hdr, Source.Channels);
                Reduce(picture.constBits(), picture.width(), picture.height(),
                       static_cast<std::size_t>(picture.bytesPerLine()), Source.Shift, false, out.bits(),
                       out.width(), out.height(), static_cast<std::size_t>(out.bytesPerLine()), ox, oy);
            }
        }
    return out;
}

// ---- The view's side ----------------------------------------------------------------------

void TTextureTiles::arrived() {
    std::vector<TMade> made;
    {
        std::lock_guard guard(lock_);
        // Swapped out so that the lock is held briefly. What is here belongs to the present
        // source, as SetSource() empties made_ and workers add to it under the current generation
        // alone.
        made.swap(made_);
        wakePending_ = false;
    }
    if (made.empty() || !source_) return;
    for (TMade& tile : made) {
        TCached& cached = cache_[{tile.X, tile.Y}];
        // A tile can come twice: between being made and arriving here it is in neither underWay_
        // nor cache_, so Want() may queue it again. The old picture's size is taken off first; a
        // new entry's is 0.
        cachedBytes_ -= static_cast<std::size_t>(cached.Picture.sizeInBytes());
        cached.Picture = std::move(tile.Picture);
        cached.LastUse = ++uses_;
        cachedBytes_ += static_cast<std::size_t>(cached.Picture.sizeInBytes());
    }
    // The tiles least lately drawn go beyond the budget, but none in sight.
    while (cachedBytes_ > kTileBudget) {
        auto oldest = cache_.end();
        for (auto it = cache_.begin(); it != cache_.end(); ++it) {
            const QRect place(it->first.first * tileWidth_, it->first.second * tileHeight_, tileWidth_,
                              tileHeight_);
            if (place.intersects(visible_)) continue;
            if (oldest == cache_.end() || it->second.LastUse < oldest->second.LastUse) oldest = it;
        }
        // With nothing but tiles in sight left, the cache may stay over its budget: dropping one
        // would make the next paint ask for it again, over and over.
        if (oldest == cache_.end()) break;
        cachedBytes_ -= static_cast<std::size_t>(oldest->second.Picture.sizeInBytes());
        cache_.erase(oldest);
    }
    if (onArrived_) onArrived_();
}
