#include "audio/PlayGraph.h"

#include "audio/AudioEngine.h"

namespace cantiva {

class TPlayGraph::TDsp {};

TPlayGraph::TPlayGraph(TAudioEngine& engine) : fEngine(engine), fDsp(std::make_unique<TDsp>()) {
  for (auto& c : fCoefficient) c.store(1.0f);
  fEngine.AddSource(*this, TAudioStage::BeforePlayTap);
  fReportTimer.setInterval(40);
  QObject::connect(&fReportTimer, &QTimer::timeout, [this] { DeliverReports(); });
  fReportTimer.start();
}

TPlayGraph::~TPlayGraph() { fEngine.RemoveSource(*this); }

void TPlayGraph::SetSwitch(int input, bool on) { fSwitch.at(size_t(input)).store(on); }
bool TPlayGraph::Switch(int input) const { return fSwitch.at(size_t(input)).load(); }
void TPlayGraph::SetCoefficient(int input, double c) { fCoefficient.at(size_t(input)).store(float(c)); }
double TPlayGraph::Coefficient(int input) const { return fCoefficient.at(size_t(input)).load(); }
void TPlayGraph::Flush() {}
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
}
void TPlayGraph::Prepare(const TAudioStreamInfo& info) {
  fFile.Prepare(info);
  fOgg.Prepare(info);
}
void TPlayGraph::Render(float*, int, const TAudioBufferTime&) {}

}  // namespace cantiva
