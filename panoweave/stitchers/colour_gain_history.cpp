/* The colour-gain histories and their smoothing (colour_gain_history.h). */
#include "stitchers/colour_gain_history.h"

#include <algorithm>

#include "stitchers/stitchers_api.h"

// Each camera and channel keeps the last kGainHistoryLength gains, oldest first, newest in the
// last entry. Gains are indexed [camera][channel][entry]. The integer history starts at zero by
// static initialisation.
int32_t m_ColorSuanFaArray[kMaxChartCameras][kGainChannels][kGainHistoryLength];
float m_f_ColorSuanFaArray[kMaxChartCameras][kGainChannels][kGainHistoryLength];

namespace {

// The float history starts at gain 1.0 when the library is loaded.
const bool kHistoryReady = [] {
    // Dynamic initialisation fills the float history before any of these functions is used.
    initm_f_ColorSuanFaArray();
    return true;
}();

// A negative n touches no camera, and an n above kMaxChartCameras is capped.
int cameraCount(int n) { return std::clamp(n, 0, kMaxChartCameras); }

template <class Gain>
void pushGains(Gain (*history)[kGainChannels][kGainHistoryLength], Gain (*gains)[16], int n) {
    if (gains == nullptr) return;
    for (int camera = 0; camera < cameraCount(n); ++camera) {
        for (int channel = 0; channel < kGainChannels; ++channel) {
            Gain* entries = history[camera][channel];
            // Shifting left drops the oldest entry and frees the last one for the new gain.
            std::copy(entries + 1, entries + kGainHistoryLength, entries);
            entries[kGainHistoryLength - 1] = gains[channel][camera];
        }
    }
}

template <class Gain, class Sum>
void smoothGains(Gain (*history)[kGainChannels][kGainHistoryLength], Gain (*gains)[16], int n, Sum length) {
    if (gains == nullptr) return;
    for (int camera = 0; camera < cameraCount(n); ++camera) {
        for (int channel = 0; channel < kGainChannels; ++channel) {
            const Gain* entries = history[camera][channel];
            Sum sum = 0;
            for (int k = 0; k < kGainHistoryLength; ++k) sum += entries[k];
            // The mean covers the whole history, initial 0 or 1.0 entries included until it has
            // filled. The integer mean truncates toward zero.
            gains[channel][camera] = static_cast<Gain>(sum / length);
        }
    }
}

}  // namespace

void initm_f_ColorSuanFaArray() {
    std::fill_n(&m_f_ColorSuanFaArray[0][0][0], kMaxChartCameras * kGainChannels * kGainHistoryLength, 1.0f);
}

void initm_ColorSuanFaArray() {
    // Resets both histories: float gains to 1.0 and integer gains to 0.
    initm_f_ColorSuanFaArray();
    std::fill_n(&m_ColorSuanFaArray[0][0][0], kMaxChartCameras * kGainChannels * kGainHistoryLength, 0);
}

void Refreshm_ColorSuanFaArray(int (*gains)[16], int n) { pushGains(m_ColorSuanFaArray, gains, n); }

void Refreshm_ColorSuanFaArray_Multi(float (*gains)[16], int n) { pushGains(m_f_ColorSuanFaArray, gains, n); }

void lvbo(int (*gains)[16], int n) { smoothGains(m_ColorSuanFaArray, gains, n, int64_t{kGainHistoryLength}); }

void lvbo_Multi(float (*gains)[16], int n) { smoothGains(m_f_ColorSuanFaArray, gains, n, 25.0f); }
