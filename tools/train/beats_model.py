"""The beat network as it is trained, and its conversion to the program's weight layout.

Training uses PyTorch's fused LSTM, which has no peepholes; the exported sets carry zero
peephole weights, which the program's cells then multiply by zero. Otherwise the trained network
is the program's network exactly: three bidirectional layers of 25 units per direction, tanh of
every layer's concatenated output, a linear layer and a softmax, every parameter the value the
program computes with (after its scale). The export divides by the scale, so that the loader's
multiplication gives back the trained values.

The trained module standardises its input (a per-feature mean and deviation from the training
data); the export folds that into the first layer's input weights and biases, so the program
sees the raw features.
"""

import os
import sys

import numpy as np
import torch
from torch import nn

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "nn"))
import beatnet  # noqa: E402

# Rows of PyTorch's gate blocks (input, forget, cell, output) for the mirror's cells in order
# (cell input, input gate, forget gate, output gate).
_TORCH_BLOCK = {"cell_input": 2, "input_gate": 0, "forget_gate": 1, "output_gate": 3}


class TrainBeatNet(nn.Module):
    """(B, T, 314) raw beat features -> (B, T, 3) logits (before the softmax)."""

    def __init__(self, mean=None, std=None):
        super().__init__()
        h = beatnet.HIDDEN
        self.lstms = nn.ModuleList([
            nn.LSTM(beatnet.FEATURES, h, batch_first=True, bidirectional=True),
            nn.LSTM(2 * h, h, batch_first=True, bidirectional=True),
            nn.LSTM(2 * h, h, batch_first=True, bidirectional=True),
        ])
        self.linear = nn.Linear(2 * h, beatnet.CLASSES)
        mean = np.zeros(beatnet.FEATURES) if mean is None else mean
        std = np.ones(beatnet.FEATURES) if std is None else std
        self.register_buffer("mean", torch.as_tensor(np.asarray(mean, dtype=np.float32)))
        self.register_buffer("std", torch.as_tensor(np.asarray(std, dtype=np.float32)))

    def init_forget_bias(self, value=1.0):
        h = beatnet.HIDDEN
        with torch.no_grad():
            for lstm in self.lstms:
                for name, p in lstm.named_parameters():
                    if name.startswith("bias_ih"):
                        p[h:2 * h] = value
                    elif name.startswith("bias_hh"):
                        p[h:2 * h] = 0.0

    def forward(self, features):
        x = (features - self.mean) / self.std
        for lstm in self.lstms:
            x = torch.tanh(lstm(x)[0])
        return self.linear(x)


def _direction_params(lstm, backward, fold=None):
    """(W_ih (4H, I), W_hh (4H, H), bias (4H,)) of one direction, in float64, with the
    standardisation (mean, std) folded into the input side when fold is given."""
    suffix = "_reverse" if backward else ""
    w_ih = getattr(lstm, "weight_ih_l0" + suffix).detach().double()
    w_hh = getattr(lstm, "weight_hh_l0" + suffix).detach().double()
    bias = (getattr(lstm, "bias_ih_l0" + suffix) + getattr(lstm, "bias_hh_l0" + suffix)).detach()
    bias = bias.double()
    if fold is not None:
        mean, std = fold
        w_ih = w_ih / std[None, :]
        bias = bias - w_ih @ mean
    return w_ih, w_hh, bias


def to_mirror(net):
    """The program's network (beatnet.BiBeatNet) holding what the weight file stores."""
    mirror = beatnet.BiBeatNet()
    h = beatnet.HIDDEN
    scale = beatnet.SCALE
    fold = (net.mean.detach().double(), net.std.detach().double())
    with torch.no_grad():
        for index, (lstm, layer) in enumerate(zip(net.lstms, mirror.bilstms())):
            for backward, direction in zip((False, True), layer.directions()):
                w_ih, w_hh, bias = _direction_params(lstm, backward, fold if index == 0 else None)
                for cell in beatnet.CELLS:
                    k = beatnet.CELLS.index(cell)
                    rows = slice(_TORCH_BLOCK[cell] * h, (_TORCH_BLOCK[cell] + 1) * h)
                    direction.input_weights[k] = (w_ih[rows].T / scale).float()
                    direction.recurrent_weights[k] = (w_hh[rows].T / scale).float()
                    direction.bias[k] = (bias[rows] / scale).float()
                direction.peephole_weights.zero_()
        mirror.linear_weights.copy_((net.linear.weight.detach().double().T / scale).float())
        mirror.linear_bias.copy_((net.linear.bias.detach().double() / scale).float())
    return mirror


def from_mirror(mirror):
    """A TrainBeatNet computing what mirror computes (its peepholes must be zero)."""
    for layer in mirror.bilstms():
        for direction in layer.directions():
            if torch.any(direction.peephole_weights != 0):
                raise ValueError("the weight set has peephole weights; training has none")
    net = TrainBeatNet()
    h = beatnet.HIDDEN
    scale = beatnet.SCALE
    with torch.no_grad():
        for lstm, layer in zip(net.lstms, mirror.bilstms()):
            for backward, direction in zip((False, True), layer.directions()):
                suffix = "_reverse" if backward else ""
                for cell in beatnet.CELLS:
                    k = beatnet.CELLS.index(cell)
                    rows = slice(_TORCH_BLOCK[cell] * h, (_TORCH_BLOCK[cell] + 1) * h)
                    getattr(lstm, "weight_ih_l0" + suffix)[rows] = direction.input_weights[k].T * scale
                    getattr(lstm, "weight_hh_l0" + suffix)[rows] = \
                        direction.recurrent_weights[k].T * scale
                    getattr(lstm, "bias_ih_l0" + suffix)[rows] = direction.bias[k] * scale
                    getattr(lstm, "bias_hh_l0" + suffix)[rows] = 0.0
        net.linear.weight.copy_(mirror.linear_weights.T * scale)
        net.linear.bias.copy_(mirror.linear_bias * scale)
    return net
