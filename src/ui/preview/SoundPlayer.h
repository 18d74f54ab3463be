// SPDX-License-Identifier: GPL-3.0-or-later
// A decoded sound in the preview: its information, play and stop, and a
// position slider, played through the default audio output. Without an
// audio device the information shows with a plain message.
#pragma once

#include <memory>

#include <QAudioFormat>
#include <QByteArray>
#include <QWidget>

#include "SoundDecoder.h"

class QAudioSink;
class QBuffer;
class QLabel;
class QSlider;
class QTimer;
class QToolButton;

class TSoundPlayer : public QWidget {
    Q_OBJECT
  public:
    explicit TSoundPlayer(QWidget* Parent = nullptr);
    ~TSoundPlayer() override;

    void SetSound(std::shared_ptr<const TDecodedSound> Sound, const QString& Note);
    void Play();
    void Stop();
    bool Playing() const { return sink_ != nullptr; }

    QToolButton* PlayButton = nullptr;
    QToolButton* StopButton = nullptr;
    QSlider* PositionSlider = nullptr;
    QLabel* PositionLabel = nullptr;
    QLabel* StatusLabel = nullptr;

  private:
    void showPosition(double Seconds);
    void tick();

    std::shared_ptr<const TDecodedSound> sound_;
    QAudioFormat format_;
    QByteArray data_;
    QBuffer* buffer_ = nullptr;
    QAudioSink* sink_ = nullptr;
    QTimer* timer_ = nullptr;
    double startSeconds_ = 0;
    bool playable_ = false;
};
