"""The circular synthesis the sound loops are made with: what passes the end sounds at the start,
and the noise and reverb continue across the seam like anywhere inside."""

import unittest

import numpy as np

from sound import synth


def seam_and_largest_step(signal):
    return abs(signal[0] - signal[-1]), np.max(np.abs(np.diff(signal)))


class SynthTest(unittest.TestCase):
    def test_sound_past_the_end_wraps_to_the_start(self):
        loop = synth.Loop(100 / synth.RATE)
        loop.add(95, np.ones(10), pan=-1.0)
        self.assertEqual([1.0] * 5, list(loop.samples[0, :5]))
        self.assertEqual([1.0] * 5, list(loop.samples[0, 95:]))
        self.assertEqual(0.0, loop.samples[0, 5:95].max())
        self.assertAlmostEqual(0.0, np.abs(loop.samples[1]).max())

    def test_noise_and_reverb_close_their_loop(self):
        random = np.random.default_rng(1)
        noise = synth.periodic_noise(20000, random, 300, 3000)
        seam, step = seam_and_largest_step(noise)
        self.assertLessEqual(seam, step)
        self.assertAlmostEqual(1.0, np.abs(noise).max())
        stereo = np.zeros((2, 20000))
        stereo[:, -50:] = np.hanning(50)  # a click right before the end rings on at the start
        wet = synth.circular_reverb(stereo, random, 0.1, 1.0)
        self.assertGreater(np.abs(wet[:, :2000]).max(), 0.01)

    def test_envelope_rises_and_falls_within_its_length(self):
        env = synth.envelope(synth.RATE, 0.1, 0.2)
        self.assertEqual(0.0, env[0])
        self.assertEqual(1.0, env[synth.RATE // 2])
        self.assertLess(env[-1], 1e-3)


if __name__ == "__main__":
    unittest.main()
