#pragma once

// The prescribed responses of the frequency-sampling designs, as the designs sample them.
// All gains in dB, frequencies in Hz (>= 0).

// Whole-body vibration weightings and the G weighting: straight lines in dB over linear
// frequency between table points from 1 Hz to 80 Hz, continued outside that range.
double VerticalVibrationDb(double dFreq);
double HorizontalVibrationDb(double dFreq);
double GWeightingDb(double dFreq);

// Integrator 1 / (i 2 pi f), made finite at 0 Hz below 0.02 Hz.
void IntegratorResponse(double dFreq, double* pdRe, double* pdIm);

// Gain in dB of the octave (15 bands from 1 Hz) or third-octave (45 bands from 1000 * 10^-3.1 Hz)
// equaliser for one gain per band and an interpolation mode: 0 steps, 1 spline through the
// centres, 2 spline through seven knots per band, any other value straight lines between the
// centres. Holds a pointer to pdGains (15 or 45 values), which must outlive it.
class BandGainCurve {
public:
    BandGainCurve(const double* pdGains, int nMode, bool bThirdOctave);
    double Db(double dFreq) const;

    static constexpr int kMaxBands = 45;
    static constexpr int kKnotsPerBand = 7;
    double Centre(int k) const { return m_dCentre[k]; }
    double Lower(int k) const { return m_dLower[k]; }
    double Upper(int k) const { return m_dUpper[k]; }

private:
    const double* m_pdGains;
    int m_nMode;
    int m_nBands;
    double m_dCentre[kMaxBands];
    double m_dLower[kMaxBands];
    double m_dUpper[kMaxBands];
    int m_nKnots = 0;
    double m_dKnotX[kMaxBands * kKnotsPerBand];
    double m_dKnotY[kMaxBands * kKnotsPerBand];
    double m_dKnotZ[kMaxBands * kKnotsPerBand];
};
