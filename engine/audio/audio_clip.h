#pragma once
// A sound in memory: mono samples from −1 to 1 at `sampleRate` per second.

#include <memory>
#include <string>
#include <vector>

namespace verdalis {

struct AudioClip {
    std::string name;
    int sampleRate = 44100;
    std::vector<float> samples;
    float length() const { return sampleRate > 0 ? float(samples.size()) / float(sampleRate) : 0.0f; }
};

using AudioClipPtr = std::shared_ptr<const AudioClip>;

}  // namespace verdalis
