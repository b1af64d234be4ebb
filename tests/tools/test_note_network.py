"""The PyTorch twin of the note network as a training script uses it."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools", "nn"))

try:
    import torch
except ImportError:  # the C++ parity test skips as well; install-deps provides torch
    torch = None

if torch is not None:
    import note_network
    import weightfile


@unittest.skipIf(torch is None, "/usr/bin/python3 has no torch")
class NoteNetworkTest(unittest.TestCase):
    def setUp(self):
        torch.manual_seed(0)
        torch.set_num_threads(2)
        self.model = note_network.NoteNetwork()
        note_network.randomize(self.model, 3)
        self.model.eval()

    def test_batch_of_windows_gives_scores_per_window(self):
        windows = torch.rand(2, 352, 720) * 100
        with torch.no_grad():
            scores = self.model(windows)
            alone = self.model(windows[1:])
            logits = self.model.logits(windows.unsqueeze(1))
        self.assertEqual(tuple(scores.shape), (2, 88, 138))
        self.assertTrue(bool(((scores >= 0) & (scores <= 1)).all()))
        # Each window is normalised by its own statistics, never by the batch's.
        torch.testing.assert_close(scores[1:], alone, rtol=1e-5, atol=1e-6)
        torch.testing.assert_close(torch.sigmoid(logits), scores)

    def test_export_and_load_round_trip(self):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "note_network.weights")
            note_network.export_weights(self.model, path)
            names = [name for name, _ in weightfile.read(path)]
            other = note_network.NoteNetwork()
            note_network.load_weights(other, path)
        self.assertEqual(names, note_network.weight_names())
        self.assertEqual(len(names), 82)
        self.assertEqual(names[:2], ["conv_1_conv_bias", "conv_1_conv_weight"])
        self.assertEqual(names[4:6], ["conv_2_batch_norm_bias", "conv_2_batch_norm_running_mean"])
        mine, theirs = self.model.state_dict(), other.state_dict()
        for key, value in mine.items():
            if not key.endswith("num_batches_tracked"):
                torch.testing.assert_close(theirs[key], value, rtol=0, atol=0)

    def test_training_step_changes_the_weights(self):
        self.model.train()
        optimiser = torch.optim.SGD(self.model.parameters(), lr=0.1)
        before = self.model.conv_1.conv.weight.detach().clone()
        logits = self.model.logits(torch.rand(1, 352, 720))
        loss = torch.nn.functional.binary_cross_entropy_with_logits(
            logits, torch.zeros_like(logits))
        loss.backward()
        optimiser.step()
        self.assertFalse(torch.equal(before, self.model.conv_1.conv.weight.detach()))


if __name__ == "__main__":
    unittest.main()
