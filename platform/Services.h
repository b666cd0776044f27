#pragma once
#include "platform/AudioBackend.h"
#include "platform/Paths.h"
#include "platform/ProgramEnd.h"
#include "platform/Prompts.h"
#include "platform/Random.h"
#include "platform/Waits.h"

namespace cantiva {

class TAudioEngine;
class TPlayGraph;

// The seams between the program's logic and the machine, handed to the main
// window at creation; production and tests fill them differently.
struct TServices {
  Prompts* prompts = nullptr;
  IProgramEnd* end = nullptr;
  IRandom* random = nullptr;
  IWaits* waits = nullptr;
  IAudioBackend* audio = nullptr;
  TAudioEngine* engine = nullptr;  // the output the built-in synth renders into
  TPlayGraph* playGraph = nullptr;  // the backing file's players, mixer and play meter
  TPaths paths;
  QStringList arguments;  // the program's own path first, then its arguments
};

}  // namespace cantiva
