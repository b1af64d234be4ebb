#include "AudioSink.h"
