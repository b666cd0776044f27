#include "audio/PlayGraph.h"

#include <cstdio>
#include <vector>

#include "audio/AudioEngine.h"
#include "audio/GraphicEq.h"
#include "audio/PeakMeter.h"

namespace cantiva {

// The part of the graph that runs on the audio thread.
class TPlayGraph::TDsp {
public:
  std::vector<float> scratch;
  TGraphicEq eq;
  TPeakMeter meter{0.1};
  std::atomic<bool> flush{false};
  std::array<std::atomic<float>, 2> peaks{};
  std::array<double, 2> reported{};  // UI thread
};

TPlayGraph::TPlayGraph(TAudioEngine& engine) : fEngine(engine), fDsp(std::make_unique<TDsp>()) {
  for (auto& c : fCoefficient) c.store(1.0f);
  fEngine.AddSource(*this, TAudioStage::BeforePlayTap);
  fReportTimer.setInterval(40);
  QObject::connect(&fReportTimer, &QTimer::timeout, [this] { DeliverReports(); });
  // The timer runs only while a play or a falling meter has something to
  // report; a player that starts wakes it.
  for (TBackingPlayer* p : {&fFile, &fOgg})
    p->OnActive = [this] {
      fEngine.Wake();
      if (!fReportTimer.isActive()) fReportTimer.start();
    };
  fReportTimer.start();
}

TPlayGraph::~TPlayGraph() {
  fReportTimer.stop();
  fEngine.RemoveSource(*this);
}

void TPlayGraph::SetSwitch(int input, bool on) { fSwitch.at(size_t(input)).store(on); }
bool TPlayGraph::Switch(int input) const { return fSwitch.at(size_t(input)).load(); }
void TPlayGraph::SetCoefficient(int input, double c) { fCoefficient.at(size_t(input)).store(float(c)); }
double TPlayGraph::Coefficient(int input) const { return fCoefficient.at(size_t(input)).load(); }
// The players hold back their sound from the next buffer on; the output
// plays on, so the synth is never cut, and the little the device holds of
// the file (its buffer, about 20 ms) plays out.
void TPlayGraph::Flush() { fDsp->flush.store(true); }

QStringList TPlayGraph::PlaybackDeviceNames() const { return fEngine.PlaybackDeviceNames(); }

bool TPlayGraph::OpenOutput(const QString& device, QString& error) {
  fFile.SetEnabled(false);
  fOgg.SetEnabled(false);
  return fEngine.Open(device, error);
}

void TPlayGraph::CloseOutput() { fEngine.Close(); }
bool TPlayGraph::OutputOpen() const { return fEngine.IsOpen(); }
QString TPlayGraph::OutputDeviceName() const { return fEngine.DeviceName(); }

void TPlayGraph::DeliverReports() {
  fFile.DeliverReports();
  fOgg.DeliverReports();
  for (int ch = 0; ch < 2; ++ch) {
    const double value = double(fDsp->peaks[size_t(ch)].load()) * kMeterFullScale;
    if (value == fDsp->reported[size_t(ch)]) continue;
    fDsp->reported[size_t(ch)] = value;
    if (OnPlayMeterValueChange) OnPlayMeterValueChange(ch, value, 0.0, kMeterFullScale);
  }
  const bool silent = fDsp->reported[0] == 0.0 && fDsp->reported[1] == 0.0;
  if (silent && !fFile.Playing() && !fOgg.Playing()) fReportTimer.stop();
}

// A player plays on behind a closed switch or while its decoder lags.
bool TPlayGraph::Busy() const { return fFile.Running() || fOgg.Running(); }

bool TPlayGraph::Reporting() const { return fReportTimer.isActive(); }

void TPlayGraph::Prepare(const TAudioStreamInfo& info) {
  fDsp->scratch.assign(size_t(info.framesPerBuffer) * kAudioChannels, 0.0f);
  fDsp->eq.SetSampleRate(info.sampleRate);
  fDsp->meter.SetSampleRate(info.sampleRate);
  fFile.Prepare(info);
  fOgg.Prepare(info);
}

void TPlayGraph::Render(float* out, int frames, const TAudioBufferTime& time) {
  TDsp& d = *fDsp;
  const int64_t dacNs = SteadyNs(time.dac), stampLatencyNs = fEngine.StampLatencyNs();
  float* scratch = d.scratch.data();
  TBackingPlayer* players[2] = {&fFile, &fOgg};
  for (int input = 0; input < 2; ++input) {
    // A player plays on behind a closed switch; only its sound is held back.
    if (!players[input]->Render(scratch, frames, dacNs, stampLatencyNs) || !fSwitch[size_t(input)].load()) continue;
    const float c = fCoefficient[size_t(input)].load();
    for (int i = 0; i < frames * kAudioChannels; ++i) out[i] += c * scratch[i];
  }
  if (d.flush.exchange(false)) {
    d.eq.Reset();
    d.meter.Reset();
  }
  d.eq.Process(out, frames);
  d.meter.Process(out, frames);
  d.peaks[0].store(d.meter.Peak(0));
  d.peaks[1].store(d.meter.Peak(1));
}

}  // namespace cantiva
