// SPDX-License-Identifier: GPL-3.0-or-later
// A mip of a texture too large to decode whole, for the view at the zoom
// that mip suits: only the tiles in sight are decoded, on a few worker
// threads, and shown as each is ready. The view never waits; tiles that go out of sight before a worker
// takes them are dropped, and those of a texture no longer shown never
// arrive. Memory stays bounded: a few bands of the texture's bytes and a
// cache of decoded tiles, never the whole mip.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <QImage>
#include <QRect>

#include "PreviewPrepare.h"
#include "WakeUp.h"

// What the tiles are made from: mip Mip of the texture read in Parts, or
// whole in Bytes; how its pixels show.
struct TTileSource {
    DdsTexture Texture;
    TPreviewParts Parts;
    TPreviewBytes Bytes;
    std::uint32_t Mip = 0;
    // Each pixel of a tile stands for 2^Shift × 2^Shift of the mip's (their
    // mean; for a difference, their largest), for a view zoomed out on a
    // mip it must show all the same. Only from Bytes.
    int Shift = 0;
    bool Reconstruct = false; // a two-channel normal map's blue
    bool Signed = false, Hdr = false;
    TChannelChoice Channels;
    // The difference |this − Against| (a mip of the same size, from Bytes
    // too), amplified, in place of the picture.
    std::shared_ptr<const TTileSource> Against;
    float Amplify = 1;

    // The size of the picture the tiles make, in their pixels.
    QSize PictureSize() const;
};

class TTextureTiles {
  public:
    // Arrived runs on the view's thread (the one this is made on) when
    // tiles are ready to draw.
    explicit TTextureTiles(std::function<void()> Arrived);
    ~TTextureTiles();
    TTextureTiles(const TTextureTiles&) = delete;
    TTextureTiles& operator=(const TTextureTiles&) = delete;

    // Tiles of another texture, or none (null): what was queued or cached
    // goes, and what the workers make of the old one is dropped.
    void SetSource(std::shared_ptr<const TTileSource> Source);
    bool Active() const { return source_ != nullptr; }
    const TTileSource* Source() const { return source_.get(); }
    // The picture the tiles make (the mip's size, shifted down).
    QSize PictureSize() const { return pictureSize_; }
    // The tiles' size in the picture's pixels (the last column and row
    // smaller).
    int TileWidth() const { return tileWidth_; }
    int TileHeight() const { return tileHeight_; }

    // The part of the picture in sight (in its pixels): its tiles not yet
    // made are queued, nearest the centre first, in place of any queued
    // before.
    void Want(const QRect& Visible);
    // The tile at column X, row Y when made, else null.
    const QImage* Tile(int X, int Y);

    // Drops the queued work and waits until no worker reads the texture:
    // before what the source reads from goes.
    void Quiesce();

    // For the tests: tiles held, and the bytes they take.
    std::size_t CachedTiles() const { return cache_.size(); }
    std::size_t CachedBytes() const { return cachedBytes_; }

  private:
    struct TBand {
        DdsTexture Texture; // the band's rows as a texture of their own
        std::vector<std::uint8_t> Bytes;
        std::string Error;
        std::uint64_t LastUse = 0;
    };
    struct TMade {
        int X = 0, Y = 0;
        QImage Picture;
    };
    void work();
    // On a worker, the lock held: the band of tile row Y, read once (with
    // the wanted bands next to it, when read in parts).
    std::shared_ptr<const TBand> band(std::unique_lock<std::mutex>& Guard, int Y);
    // On a worker, without the lock: reads the bands of tile rows First to
    // Last.
    static std::vector<std::shared_ptr<TBand>> readBands(const TTileSource& Source, int TileHeight,
                                                         int First, int Last);
    // On a worker, without the lock: tile (X, Y) made straight from the
    // bytes in memory (a shifted picture or a difference).
    static QImage directTile(const TTileSource& Source, int X, int Y);
    void arrived();

    std::function<void()> onArrived_;

    // The workers' side, under lock_.
    std::mutex lock_;
    std::condition_variable wake_;      // work queued, or quit
    std::condition_variable bandReady_; // a band read
    std::condition_variable idle_;      // a worker done
    std::shared_ptr<const TTileSource> work_; // the source being made
    std::uint64_t generation_ = 0;            // of work_
    int workTileHeight_ = 256;
    std::deque<std::pair<int, int>> queue_;
    std::set<std::pair<int, int>> underWay_;
    std::map<int, std::shared_ptr<TBand>> bands_;
    std::set<int> bandsReading_;
    std::uint64_t bandUses_ = 0;
    std::vector<TMade> made_; // for the view to take
    bool wakePending_ = false;
    int busy_ = 0;
    bool quit_ = false;
    std::vector<std::thread> workers_;

    // The view's side.
    std::shared_ptr<const TTileSource> source_;
    int tileWidth_ = 256, tileHeight_ = 256;
    QSize pictureSize_;
    struct TCached {
        QImage Picture;
        std::uint64_t LastUse = 0;
    };
    std::map<std::pair<int, int>, TCached> cache_;
    std::size_t cachedBytes_ = 0;
    std::uint64_t uses_ = 0;
    QRect visible_;
    TWakeUp wakeUp_;
};
