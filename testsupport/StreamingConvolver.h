// A room for a stream: block overlap-add convolution with an impulse response, fed blocks of any
// size as they come (a sound server's pipe) and giving out whole blocks. For the live tests, where
// a private server's output passes through a synthetic room on its way back to the recorder.
//
// Cost: two transforms of the next power of two above block + taps per block; latency one block.
// Threading: one thread at a time.
#pragma once

#include "dsp/Fft.h"

#include <cstddef>
#include <vector>

namespace testsupport {

class StreamingConvolver {
public:
    // block: samples per transform, > 0. noise: white noise of this RMS added to the output (the
    // room's background), 0 for none; seed fixes it.
    StreamingConvolver(const std::vector<float>& h, std::size_t block, double noise = 0.0, unsigned seed = 1)
        : m_block(block), m_taps(h.size()), m_noise(noise), m_state(seed * 2654435761u + 12345u)
    {
        m_size = PowerOfTwoAtLeast(block + h.size());
        m_hr.assign(m_size, 0.0);
        m_hi.assign(m_size, 0.0);
        for (std::size_t i = 0; i < h.size(); ++i) m_hr[i] = h[i];
        Fft(m_hr.data(), m_hi.data(), static_cast<int>(m_size), 0, 0);
        m_tail.assign(m_size, 0.0);
    }

    // Takes `count` samples; appends every whole block of output now due.
    void Process(const float* in, std::size_t count, std::vector<float>& out)
    {
        for (std::size_t i = 0; i < count; ++i) {
            m_pending.push_back(in[i]);
            if (m_pending.size() == m_block) Flush(out);
        }
    }

private:
    void Flush(std::vector<float>& out)
    {
        std::vector<double> re(m_size, 0.0), im(m_size, 0.0);
        for (std::size_t i = 0; i < m_block; ++i) re[i] = m_pending[i];
        m_pending.clear();
        Fft(re.data(), im.data(), static_cast<int>(m_size), 0, 0);
        for (std::size_t k = 0; k < m_size; ++k) {
            const double r = re[k] * m_hr[k] - im[k] * m_hi[k];
            im[k] = re[k] * m_hi[k] + im[k] * m_hr[k];
            re[k] = r;
        }
        Fft(re.data(), im.data(), static_cast<int>(m_size), 0, 1);
        for (std::size_t i = 0; i < m_size; ++i) m_tail[i] += re[i];
        for (std::size_t i = 0; i < m_block; ++i) out.push_back(static_cast<float>(m_tail[i] + m_noise * Gaussian()));
        m_tail.erase(m_tail.begin(), m_tail.begin() + static_cast<std::ptrdiff_t>(m_block));
        m_tail.resize(m_size, 0.0);
    }

    // Sum of twelve uniforms less six: near enough to Gaussian for a background, and cheap.
    double Gaussian()
    {
        double s = -6.0;
        for (int i = 0; i < 12; ++i) {
            m_state = m_state * 1664525u + 1013904223u;
            s += static_cast<double>(m_state >> 8) / 16777216.0;
        }
        return s;
    }

    std::size_t m_block, m_taps;
    double m_noise;
    unsigned m_state;
    std::size_t m_size = 0;
    std::vector<double> m_hr, m_hi, m_tail;
    std::vector<float> m_pending;
};

} // namespace testsupport
