// SPDX-License-Identifier: GPL-3.0-or-later
#include "SoundPlayer.h"

#include <algorithm>

#include <QAudioDevice>
#include <QAudioSink>
#include <QBuffer>
#include <QHBoxLayout>
#include <QLabel>
#include <QMediaDevices>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Plays decoded samples straight from memory through an audio sink. SetSound must come first: it
// takes the samples and finds out whether the default device can play them. Play then builds a
// buffer and a sink, Stop takes them down, and a sink that is not null is what counts as playing.
// The position slider, in milliseconds, is both the display, moved by a timer, and the place where
// the next Play starts.
QString Duration(double Seconds) {
    const std::string text = SoundDurationText(Seconds);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

TSoundPlayer::TSoundPlayer(QWidget* Parent) : QWidget(Parent) {
    setObjectName(QStringLiteral("soundPlayer"));
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    PlayButton = new QToolButton(this);
    PlayButton->setObjectName(QStringLiteral("playButton"));
    PlayButton->setText(QStringLiteral("Play"));
    StopButton = new QToolButton(this);
    StopButton->setObjectName(QStringLiteral("stopButton"));
    StopButton->setText(QStringLiteral("Stop"));
    PositionSlider = new QSlider(Qt::Horizontal, this);
    PositionSlider->setObjectName(QStringLiteral("positionSlider"));
    PositionLabel = new QLabel(this);
    bar->addWidget(PlayButton);
    bar->addWidget(StopButton);
    bar->addWidget(PositionSlider, 1);
    bar->addWidget(PositionLabel);
    layout->addLayout(bar);
    StatusLabel = new QLabel(this);
    StatusLabel->setObjectName(QStringLiteral("soundStatus"));
    StatusLabel->setWordWrap(true);
    layout->addWidget(StatusLabel);
    layout->addStretch(1);
    timer_ = new QTimer(this);
    timer_->setInterval(100);
    connect(timer_, &QTimer::timeout, this, &TSoundPlayer::tick);
    connect(PlayButton, &QToolButton::clicked, this, &TSoundPlayer::Play);
    connect(StopButton, &QToolButton::clicked, this, &TSoundPlayer::Stop);
    // valueChanged would not do here, as the setValue calls in tick would set it off too. A
    // running sink is not moved but replaced: the slider gets its value between Stop and Play
    // because Play reads its start from there.
    connect(PositionSlider, &QSlider::sliderMoved, this, [this](int Value) {
        showPosition(Value / 1000.0);
        if (Playing()) {
            Stop();
            PositionSlider->setValue(Value);
            Play();
        }
    });
}

// data_ and sound_ are destroyed before the base class deletes the child objects, so the sink has
// to stop reading them first.
TSoundPlayer::~TSoundPlayer() {
    Stop();
}

// Sound must not be null. Stop comes first because a running buffer reads data_, which points into
// the old sound's samples.
void TSoundPlayer::SetSound(std::shared_ptr<const TDecodedSound> Sound, const QString& Note) {
    Stop();
    sound_ = std::move(Sound);
    // No copy is made: the samples live as long as sound_ does, so the two are always replaced
    // together.
    data_ = QByteArray::fromRawData(reinterpret_cast<const char*>(sound_->Samples.data()),
                                    static_cast<qsizetype>(sound_->Samples.size()));
    format_ = QAudioFormat();
    format_.setSampleRate(sound_->SampleRate);
    format_.setChannelCount(sound_->Channels);
    format_.setSampleFormat(sound_->Format == TSampleFormat::Int16 ? QAudioFormat::Int16
                                                                    : QAudioFormat::Float);
    // The cap keeps the milliseconds within the range of an int; 3.5 seconds give a range up to
    // 3500.
    PositionSlider->setRange(0, static_cast<int>(std::min(sound_->Seconds * 1000, 2.0e9)));
    PositionSlider->setValue(0);
    showPosition(0);
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    QString status = Note;
    playable_ = !device.isNull() && device.isFormatSupported(format_) && sound_->Frames > 0;
    if (device.isNull())
        status = QStringLiteral("There is no audio device: the sound can't be played.") +
                 (Note.isEmpty() ? QString() : u'\n' + Note);
    else if (!playable_)
        status = QStringLiteral("The audio device can't play this sound's format.") +
                 (Note.isEmpty() ? QString() : u'\n' + Note);
    StatusLabel->setText(status);
    // Stop above set the buttons by the previous sound's playable_, so they are set again.
    PlayButton->setEnabled(playable_);
    StopButton->setEnabled(false);
    PositionSlider->setEnabled(playable_);
}

void TSoundPlayer::Play() {
    if (!playable_ || Playing()) return;
    const std::size_t frameBytes = sound_->BytesPerFrame();
    startSeconds_ = PositionSlider->value() / 1000.0;
    // Play at the very end starts over from the beginning.
    if (startSeconds_ >= sound_->Seconds) startSeconds_ = 0;
    // Cut to a whole frame, so that the seek can't land between the channels of one. 1.5 seconds
    // at 44100 Hz is frame 66150, which at 4 bytes a frame is byte 264600.
    const auto frame = static_cast<qint64>(startSeconds_ * sound_->SampleRate);
    buffer_ = new QBuffer(&data_, this);
    buffer_->open(QIODevice::ReadOnly);
    buffer_->seek(std::min<qint64>(frame * static_cast<qint64>(frameBytes), data_.size()));
    sink_ = new QAudioSink(QMediaDevices::defaultAudioOutput(), format_, this);
    connect(sink_, &QAudioSink::stateChanged, this, [this](QAudio::State State) {
        if (State == QAudio::IdleState || State == QAudio::StoppedState) {
            if (sink_ && sink_->error() != QAudio::NoError && State == QAudio::StoppedState)
                StatusLabel->setText(QStringLiteral("The sound could not be played."));
            // Idle means the buffer has run out. Stop is put off to the event loop because this
            // runs inside a signal of the very sink that Stop takes down.
            if (State == QAudio::IdleState) QTimer::singleShot(0, this, [this] {
                Stop();
                PositionSlider->setValue(0);
                showPosition(0);
            });
        }
    });
    sink_->start(buffer_);
    PlayButton->setEnabled(false);
    StopButton->setEnabled(true);
    timer_->start();
}

// Harmless when nothing plays. The slider stays where it is, so the next Play goes on from there.
void TSoundPlayer::Stop() {
    timer_->stop();
    if (sink_) {
        // Disconnected before stop(), whose change of state would otherwise call the handler made
        // in Play.
        sink_->disconnect(this);
        sink_->stop();
        sink_->deleteLater();
        sink_ = nullptr;
    }
    if (buffer_) {
        buffer_->deleteLater();
        buffer_ = nullptr;
    }
    PlayButton->setEnabled(playable_);
    StopButton->setEnabled(false);
}

void TSoundPlayer::tick() {
    if (!sink_) return;
    // The sink counts from its own start, so the starting point is added: 2 seconds plus 1500000
    // microseconds is 3.5.
    const double seconds = startSeconds_ + static_cast<double>(sink_->processedUSecs()) / 1e6;
    PositionSlider->setValue(static_cast<int>(seconds * 1000));
    showPosition(seconds);
}

// Before the first SetSound there is no sound, and the total shows as 0.
void TSoundPlayer::showPosition(double Seconds) {
    PositionLabel->setText(Duration(Seconds) + QStringLiteral(" / ") +
                           Duration(sound_ ? sound_->Seconds : 0));
}
