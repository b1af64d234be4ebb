"""PyTorch mirror of one beat network and the exporter into the beat-network weight file.

The program's beat ensemble runs eight networks of this structure and averages them. One network
maps a sequence of beat-feature frames (FEATURES = 314 values per 10 ms frame) to three class
probabilities per frame: column 0 no beat, 1 beat, 2 downbeat.

    features (B, T, 314)
      -> BiLSTM(314 -> 2 x 25) -> tanh
      -> BiLSTM(50 -> 2 x 25)  -> tanh
      -> BiLSTM(50 -> 2 x 25)  -> tanh
      -> linear (50 -> 3) -> softmax over the classes

Every LSTM direction has peephole connections on its three gates, starts each sequence from a
zero state, and the output gate's peephole sees the cell state after this step's update:

    i = sigmoid(c_prev . p_i + (h_prev R_i + (x W_i + b_i)))
    f = sigmoid(c_prev . p_f + (h_prev R_f + (x W_f + b_f)))
    z = tanh(h_prev R_z + (x W_z + b_z))
    c = f . c_prev + i . z
    o = sigmoid(c . p_o + (h_prev R_o + (x W_o + b_o)))
    h = o . tanh(c)

The backward direction runs from the last frame to the first and stores its output at the row of
the frame it has just read, so row t of the backward output has seen frames T-1 down to t.

The module holds the values as the weight file stores them. The program multiplies every loaded
parameter (not the `reserved` vectors) by SCALE before it runs, and so does forward() here: the
trained network is the scaled one, and a trained module exports its parameters unchanged.

Training imports this module:

    import beatnet
    net = beatnet.BiBeatNet()
    logits = net.logits(features)        # (B, T, 3), before the softmax
    probabilities = net(features)        # (B, T, 3), rows sum to 1
    beatnet.write_ensemble(path, nets)   # eight networks, one file
    nets = beatnet.read_ensemble(path)

File layout (tensor names are "beat<k>." followed by the names below, k = 0..7, networks in
order, each network's 116 tensors in this order):

    for layer in bilstm1, bilstm2, bilstm3:
      for direction in forward, backward:
        for cell in cell_input, input_gate, forget_gate, output_gate:
          <layer>.<direction>.<cell>.bias               (25,)
          <layer>.<direction>.<cell>.reserved           (25,)   zeros, read by nothing
          <layer>.<direction>.<cell>.recurrent_weights  (25, 25) [previous output][unit]
          <layer>.<direction>.<cell>.input_weights      (I, 25)  [input value][unit]
          <layer>.<direction>.<cell>.peephole_weights   (25,)   gates only
    linear.weights  (50, 3) [input][class]
    linear.bias     (3,)

with I = 314 for bilstm1 and 50 for the others: 99,603 values per network.
"""

import os
import sys

import numpy as np
import torch
from torch import nn

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import weightfile  # noqa: E402

FEATURES = 314
HIDDEN = 25
CLASSES = 3
NETWORKS = 8
SCALE = float(np.float32(0.5318532))
LAYERS = ("bilstm1", "bilstm2", "bilstm3")
DIRECTIONS = ("forward", "backward")
# Order of the cells in a direction; the first has no peephole.
CELLS = ("cell_input", "input_gate", "forget_gate", "output_gate")
_Z, _I, _F, _O = range(4)


class PeepholeLSTM(nn.Module):
    """One direction: (B, T, input_size) -> (B, T, hidden_size), zero initial state."""

    def __init__(self, input_size, hidden_size=HIDDEN, backward=False):
        super().__init__()
        self.input_size = input_size
        self.hidden_size = hidden_size
        self.backward = backward
        # Indexed [cell][input value][unit], [cell][previous output][unit], [cell][unit] and
        # [gate][unit] with the cells in CELLS order and the gates input, forget, output.
        self.input_weights = nn.Parameter(torch.empty(4, input_size, hidden_size))
        self.recurrent_weights = nn.Parameter(torch.empty(4, hidden_size, hidden_size))
        self.bias = nn.Parameter(torch.empty(4, hidden_size))
        self.peephole_weights = nn.Parameter(torch.empty(3, hidden_size))
        self.reset_parameters()

    def reset_parameters(self, generator=None):
        bound = 1.0 / np.sqrt(self.hidden_size)
        with torch.no_grad():
            for p in self.parameters():
                p.uniform_(-bound, bound, generator=generator)

    def forward(self, x):
        batch, steps, _ = x.shape
        w_in = self.input_weights * SCALE
        w_rec = self.recurrent_weights * SCALE
        bias = self.bias * SCALE
        peep = self.peephole_weights * SCALE
        # Input products of every frame at once; only the recurrence walks the frames.
        u = torch.einsum("bti,cij->btcj", x, w_in) + bias
        h = x.new_zeros(batch, self.hidden_size)
        c = x.new_zeros(batch, self.hidden_size)
        out = [None] * steps
        order = range(steps - 1, -1, -1) if self.backward else range(steps)
        for t in order:
            a = torch.einsum("bj,cjk->bck", h, w_rec) + u[:, t]
            i = torch.sigmoid(c * peep[0] + a[:, _I])
            f = torch.sigmoid(c * peep[1] + a[:, _F])
            z = torch.tanh(a[:, _Z])
            c = f * c + i * z
            o = torch.sigmoid(c * peep[2] + a[:, _O])
            h = o * torch.tanh(c)
            out[t] = h
        if steps == 0:
            return x.new_zeros(batch, 0, self.hidden_size)
        return torch.stack(out, dim=1)


class BiLSTM(nn.Module):
    """Forward and backward directions side by side, then tanh: (B, T, I) -> (B, T, 2H)."""

    def __init__(self, input_size, hidden_size=HIDDEN):
        super().__init__()
        self.forward_lstm = PeepholeLSTM(input_size, hidden_size, backward=False)
        self.backward_lstm = PeepholeLSTM(input_size, hidden_size, backward=True)

    def directions(self):
        return (self.forward_lstm, self.backward_lstm)

    def forward(self, x):
        return torch.tanh(torch.cat([self.forward_lstm(x), self.backward_lstm(x)], dim=-1))


class BiBeatNet(nn.Module):
    """One beat network over a batch of feature sequences.

    forward(features) takes a float tensor (B, T, 314), one row of 314 beat features per 10 ms
    frame, and returns (B, T, 3): per frame the probabilities of no beat, beat and downbeat.
    Sequences of one batch have equal length; each starts from a zero state.
    """

    def __init__(self):
        super().__init__()
        self.bilstm1 = BiLSTM(FEATURES)
        self.bilstm2 = BiLSTM(2 * HIDDEN)
        self.bilstm3 = BiLSTM(2 * HIDDEN)
        self.linear_weights = nn.Parameter(torch.empty(2 * HIDDEN, CLASSES))  # [input][class]
        self.linear_bias = nn.Parameter(torch.empty(CLASSES))
        self.reset_parameters()

    def bilstms(self):
        return (self.bilstm1, self.bilstm2, self.bilstm3)

    def reset_parameters(self, generator=None):
        for layer in self.bilstms():
            for direction in layer.directions():
                direction.reset_parameters(generator)
        bound = 1.0 / np.sqrt(2 * HIDDEN)
        with torch.no_grad():
            self.linear_weights.uniform_(-bound, bound, generator=generator)
            self.linear_bias.uniform_(-bound, bound, generator=generator)

    def logits(self, features):
        """The values that enter the softmax, (B, T, 3); for a cross-entropy loss."""
        x = features
        for layer in self.bilstms():
            x = layer(x)
        return x @ (self.linear_weights * SCALE) + self.linear_bias * SCALE

    def forward(self, features):
        return torch.softmax(self.logits(features), dim=-1)


def _direction_names(layer, direction):
    for cell in CELLS:
        fields = ["bias", "reserved", "recurrent_weights", "input_weights"]
        if cell != "cell_input":
            fields.append("peephole_weights")
        for field in fields:
            yield cell, field, f"{layer}.{direction}.{cell}.{field}"


def network_layout(index):
    """[(name, shape), ...] of network index (0..7) in file order: 116 entries."""
    layout = []
    for layer, inputs in zip(LAYERS, (FEATURES, 2 * HIDDEN, 2 * HIDDEN)):
        for direction in DIRECTIONS:
            for _, field, name in _direction_names(layer, direction):
                shape = {"recurrent_weights": (HIDDEN, HIDDEN),
                         "input_weights": (inputs, HIDDEN)}.get(field, (HIDDEN,))
                layout.append((f"beat{index}.{name}", shape))
    layout.append((f"beat{index}.linear.weights", (2 * HIDDEN, CLASSES)))
    layout.append((f"beat{index}.linear.bias", (CLASSES,)))
    return layout


def _cell_tensor(lstm, cell, field):
    k = CELLS.index(cell)
    if field == "bias":
        return lstm.bias[k]
    if field == "reserved":
        return torch.zeros(lstm.hidden_size)
    if field == "recurrent_weights":
        return lstm.recurrent_weights[k]
    if field == "input_weights":
        return lstm.input_weights[k]
    return lstm.peephole_weights[k - 1]


def network_tensors(net, index):
    """[(name, float32 array), ...] of net as network index of the file, in file order."""
    tensors = []
    for layer_name, layer in zip(LAYERS, net.bilstms()):
        for direction_name, lstm in zip(DIRECTIONS, layer.directions()):
            for cell, field, name in _direction_names(layer_name, direction_name):
                value = _cell_tensor(lstm, cell, field)
                tensors.append((f"beat{index}.{name}",
                                value.detach().cpu().numpy().astype(np.float32)))
    tensors.append((f"beat{index}.linear.weights",
                    net.linear_weights.detach().cpu().numpy().astype(np.float32)))
    tensors.append((f"beat{index}.linear.bias",
                    net.linear_bias.detach().cpu().numpy().astype(np.float32)))
    return tensors


def load_network(net, tensors, index):
    """Copies network index of tensors (a dict name -> array) into net; reserved is ignored."""
    with torch.no_grad():
        for layer_name, layer in zip(LAYERS, net.bilstms()):
            for direction_name, lstm in zip(DIRECTIONS, layer.directions()):
                for cell, field, name in _direction_names(layer_name, direction_name):
                    if field == "reserved":
                        continue
                    value = torch.as_tensor(tensors[f"beat{index}.{name}"])
                    _cell_tensor(lstm, cell, field).copy_(value)
        net.linear_weights.copy_(torch.as_tensor(tensors[f"beat{index}.linear.weights"]))
        net.linear_bias.copy_(torch.as_tensor(tensors[f"beat{index}.linear.bias"]))
    return net


def write_ensemble(path, nets):
    """Writes the eight networks nets (network k as set k) into one weight file at path."""
    if len(nets) != NETWORKS:
        raise ValueError(f"the beat-network file holds {NETWORKS} networks, got {len(nets)}")
    tensors = []
    for index, net in enumerate(nets):
        tensors += network_tensors(net, index)
    weightfile.write(path, tensors)


def read_ensemble(path):
    """The eight BiBeatNet modules of the weight file at path, checked against the layout."""
    tensors = weightfile.read(path)
    expected = [entry for k in range(NETWORKS) for entry in network_layout(k)]
    if len(tensors) != len(expected):
        raise weightfile.WeightFileError(
            f'weight file "{path}": holds {len(tensors)} tensors, expected {len(expected)}')
    for (name, array), (want, shape) in zip(tensors, expected):
        if name != want or tuple(array.shape) != shape:
            raise weightfile.WeightFileError(
                f'weight file "{path}": tensor "{name}" {tuple(array.shape)}, '
                f'expected "{want}" {shape}')
    by_name = dict(tensors)
    return [load_network(BiBeatNet(), by_name, k) for k in range(NETWORKS)]


def ensemble_average(nets, features):
    """Mean of the networks' probabilities, summed in network order, times 1/8."""
    total = None
    for net in nets:
        out = net(features)
        total = out if total is None else total + out
    return total * (1.0 / len(nets))
