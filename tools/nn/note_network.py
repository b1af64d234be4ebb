"""PyTorch twin of the program's note network, for training it and for checking the C++ code.

The module computes what the C++ AllInWindowNet computes: a window of the main spectrogram
(352 frequency bins, 4 per semitone from A0, by 720 frames of 10 ms) in, onset scores of the 88
keys at 138 steps of 40 ms out. Output column j covers window frames 84 + 4j to 87 + 4j; the
first and last 84 frames are context only.

Use from a training script (run with /usr/bin/python3, Debian's python3-torch):

    import sys; sys.path.insert(0, "tools/nn")
    from note_network import NoteNetwork, export_weights, load_weights

    model = NoteNetwork()                 # PyTorch's default initialisation
    logits = model.logits(windows)        # windows: float (B, 352, 720) or (B, 1, 352, 720)
    loss = torch.nn.functional.binary_cross_entropy_with_logits(logits, targets)  # (B, 88, 138)
    probabilities = model(windows)        # sigmoid of the logits, what the program sees
    model.eval()                          # batch norms use their running statistics, as the
    export_weights(model, "note_network.weights")   # program does; writes every group in order
    load_weights(model, "note_network.weights")     # the reverse, for resuming or checking

Windows are raw spectrogram amplitudes; the network normalises each window itself (its first
layer), so no scaling is needed. Batch norms follow PyTorch's usual train/eval modes; only the
eval-mode computation is what the program reproduces.

Layers (one "group" conv_N per convolution, named as the program's weight containers):
  1 layer norm over the whole window (population variance, epsilon 1e-5, one weight and bias),
    then conv_1 7x1, ReLU
  2 batch norm, conv_2 1x7, ReLU;  3 max pool 3x3 stride 2 border 1 (saved)
  4 conv_3 5x1 ReLU; 5 conv_4 1x5; 6 sum with the saved tensor tiled over the channels, ReLU
  7 max pool 2x2 stride 2 (saved); 8-10 conv_5 9x1 ReLU, conv_6 1x9, sum ReLU (saved)
  11-13 conv_7 21x1 ReLU, conv_8 1x5, sum ReLU (saved); 14-16 conv_9 31x1, conv_10 1x11 (saved)
  17-19 conv_11 41x1, conv_12 1x11, sum ReLU; 20 conv_13 1x45 (2 channels), sigmoid;
  21 channel 0, columns 21 to 158.
Every convolution is preceded by a batch norm of its input (groups 2 to 13), has stride 1 and
zero borders of half its kernel (applied after the normalisation). Group conv_14 (2 -> 1
channel, 1x1) is part of the weight set but of no layer.
"""

import numpy as np
import torch
from torch import nn

import weightfile

WINDOW_ROWS = 352
WINDOW_FRAMES = 720
KEYS = 88
STEPS = 138
EPSILON = 1e-5

# (group, output channels, input channels, kernel rows, kernel columns)
GROUPS = [
    (1, 12, 1, 7, 1), (2, 25, 12, 1, 7), (3, 25, 25, 5, 1), (4, 50, 25, 1, 5),
    (5, 50, 50, 9, 1), (6, 50, 50, 1, 9), (7, 50, 50, 21, 1), (8, 50, 50, 1, 5),
    (9, 50, 50, 31, 1), (10, 50, 50, 1, 11), (11, 50, 50, 41, 1), (12, 50, 50, 1, 11),
    (13, 2, 50, 1, 45), (14, 1, 2, 1, 1),
]


class WindowLayerNorm(nn.Module):
    """Normalises each window by its own mean and population variance, then one scale and shift."""

    def __init__(self):
        super().__init__()
        self.weight = nn.Parameter(torch.ones(1))
        self.bias = nn.Parameter(torch.zeros(1))

    def forward(self, x):
        mean = x.mean(dim=(2, 3), keepdim=True)
        variance = ((x - mean) ** 2).mean(dim=(2, 3), keepdim=True)
        return (x - mean) * (self.weight / torch.sqrt(variance + EPSILON)) + self.bias


class LayerNormGroup(nn.Module):
    """Group 1: layer norm of the window, then the convolution."""

    def __init__(self, out_channels, in_channels, rows, columns):
        super().__init__()
        self.layer_norm_scaling = WindowLayerNorm()
        self.conv = nn.Conv2d(in_channels, out_channels, (rows, columns),
                              padding=(rows // 2, columns // 2))

    def forward(self, x):
        return self.conv(self.layer_norm_scaling(x))


class BatchNormGroup(nn.Module):
    """Groups 2 to 14: batch norm of the input, then the convolution."""

    def __init__(self, out_channels, in_channels, rows, columns):
        super().__init__()
        self.batch_norm = nn.BatchNorm2d(in_channels, eps=EPSILON)
        self.conv = nn.Conv2d(in_channels, out_channels, (rows, columns),
                              padding=(rows // 2, columns // 2))

    def forward(self, x):
        return self.conv(self.batch_norm(x))


def _tiled_sum(saved, current):
    """saved + current with saved repeated over current's channels, then ReLU."""
    repeat = current.shape[1] // saved.shape[1]
    return torch.relu(saved.repeat(1, repeat, 1, 1) + current)


class NoteNetwork(nn.Module):
    """The note network; see the module's docstring for use and layers."""

    def __init__(self, window_frames=720, frames_per_unit=12, context_units_before=7,
                 context_units_after=7):
        super().__init__()
        for number, out_channels, in_channels, rows, columns in GROUPS:
            kind = LayerNormGroup if number == 1 else BatchNormGroup
            setattr(self, f"conv_{number}", kind(out_channels, in_channels, rows, columns))
        self.pool_1 = nn.MaxPool2d(3, stride=2, padding=1)
        self.pool_2 = nn.MaxPool2d(2, stride=2)
        units = window_frames // frames_per_unit
        self.first_column = 3 * context_units_before
        self.end_column = 3 * (units - context_units_after)

    def logits(self, windows):
        """Scores before the final sigmoid: (B, 88, 138) for windows of (B[, 1], 352, 720)."""
        x = windows if windows.dim() == 4 else windows.unsqueeze(1)
        x = torch.relu(self.conv_1(x))
        x = torch.relu(self.conv_2(x))
        x = saved = self.pool_1(x)
        x = self.conv_4(torch.relu(self.conv_3(x)))
        x = _tiled_sum(saved, x)
        x = saved = self.pool_2(x)
        x = saved = _tiled_sum(saved, self.conv_6(torch.relu(self.conv_5(x))))
        x = saved = _tiled_sum(saved, self.conv_8(torch.relu(self.conv_7(x))))
        x = saved = _tiled_sum(saved, self.conv_10(torch.relu(self.conv_9(x))))
        x = _tiled_sum(saved, self.conv_12(torch.relu(self.conv_11(x))))
        x = self.conv_13(x)
        return x[:, 0, :, self.first_column:self.end_column]

    def forward(self, windows):
        """Onset scores in [0, 1]: (B, 88, 138) for windows of (B[, 1], 352, 720)."""
        return torch.sigmoid(self.logits(windows))


def weight_names():
    """Names of the weight file's tensors in file order (the program's container names)."""
    names = []
    for number, *_ in GROUPS:
        group = f"conv_{number}"
        if number == 1:
            names += [f"{group}_conv_bias", f"{group}_conv_weight",
                      f"{group}_layer_norm_scaling_bias", f"{group}_layer_norm_scaling_weight"]
        else:
            names += [f"{group}_batch_norm_bias", f"{group}_batch_norm_running_mean",
                      f"{group}_batch_norm_running_var", f"{group}_batch_norm_weight",
                      f"{group}_conv_bias", f"{group}_conv_weight"]
    return names


def _state_key(name):
    # "conv_2_batch_norm_running_mean" -> "conv_2.batch_norm.running_mean"
    number, rest = name[len("conv_"):].split("_", 1)
    for module in ("batch_norm", "layer_norm_scaling", "conv"):
        if rest.startswith(module + "_"):
            return f"conv_{number}.{module}.{rest[len(module) + 1:]}"
    raise KeyError(name)


def export_weights(model, path):
    """Writes the model's parameters and batch-norm statistics to the weight file at path."""
    state = model.state_dict()
    weightfile.write(path, [(name, state[_state_key(name)].detach().cpu().float().numpy())
                            for name in weight_names()])


def load_weights(model, path):
    """Sets the model's parameters and statistics from the weight file at path."""
    tensors = weightfile.read(path)
    names = [name for name, _ in tensors]
    if names != weight_names():
        raise weightfile.WeightFileError(f'weight file "{path}": not the note network\'s tensors')
    state = model.state_dict()
    with torch.no_grad():
        for name, values in tensors:
            target = state[_state_key(name)]
            if tuple(target.shape) != values.shape:
                raise weightfile.WeightFileError(
                    f'weight file "{path}": "{name}" has shape {values.shape}, '
                    f"expected {tuple(target.shape)}")
            target.copy_(torch.from_numpy(values))


def randomize(model, seed):
    """Deterministic random parameters (numpy's generator, the same on every machine) that keep
    the activations of a random window in a useful range, so that a comparison of two
    implementations sees every layer."""
    rng = np.random.default_rng(seed)
    with torch.no_grad():
        for number, out_channels, in_channels, rows, columns in GROUPS:
            group = getattr(model, f"conv_{number}")
            fan_in = in_channels * rows * columns
            gain = 1.2
            weight = rng.standard_normal((out_channels, in_channels, rows, columns))
            group.conv.weight.copy_(torch.from_numpy(weight * gain / np.sqrt(fan_in)))
            group.conv.bias.copy_(torch.from_numpy(rng.normal(0.0, 0.1, out_channels)))
            if number == 1:
                group.layer_norm_scaling.weight.fill_(float(rng.uniform(0.5, 1.5)))
                group.layer_norm_scaling.bias.fill_(float(rng.normal(0.0, 0.2)))
            else:
                norm = group.batch_norm
                norm.weight.copy_(torch.from_numpy(rng.uniform(0.5, 1.5, in_channels)))
                norm.bias.copy_(torch.from_numpy(rng.normal(0.0, 0.2, in_channels)))
                norm.running_mean.copy_(torch.from_numpy(rng.normal(0.0, 0.5, in_channels)))
                norm.running_var.copy_(torch.from_numpy(rng.uniform(0.5, 2.0, in_channels)))
