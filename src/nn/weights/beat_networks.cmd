# Made by (from the repository root):
tools/train/beats_train.py export --run /work/train-runs/beats --out /work/train-runs/beats/exports/candidate2.weights

# from the run:
net 0: net0.best.pt at step 400
net 1: net1.best.pt at step 400
net 2: net2.best.pt at step 400
net 3: net3.best.pt at step 400
net 4: net4.best.pt at step 400
net 5: net5.best.pt at step 400
net 6: net6.best.pt at step 400
net 7: net7.best.pt at step 400

# training commands:
tools/train/beats_train.py train --cache /work/data/beats --run /work/train-runs/beats --nets 5 --lr 2e-3 --batch 8 --frames 600 --threads 1 --validate-every 50 --log-every 10
tools/train/beats_train.py train --cache /work/data/beats --run /work/train-runs/beats --nets 2 --lr 2e-3 --batch 8 --frames 600 --threads 1 --validate-every 50 --log-every 10
tools/train/beats_train.py train --cache /work/data/beats --run /work/train-runs/beats --nets 7 --lr 2e-3 --batch 8 --frames 600 --threads 1 --validate-every 50 --log-every 10
tools/train/beats_train.py train --cache /work/data/beats --run /work/train-runs/beats --nets 0 --lr 2e-3 --batch 8 --frames 600 --threads 1 --validate-every 50 --log-every 10
tools/train/beats_train.py train --cache /work/data/beats --run /work/train-runs/beats --nets 1 --lr 2e-3 --batch 8 --frames 600 --threads 1 --validate-every 50 --log-every 10
tools/train/beats_train.py train --cache /work/data/beats --run /work/train-runs/beats --nets 3 --lr 2e-3 --batch 8 --frames 600 --threads 1 --validate-every 50 --log-every 10
tools/train/beats_train.py train --cache /work/data/beats --run /work/train-runs/beats --nets 6 --lr 2e-3 --batch 8 --frames 600 --threads 1 --validate-every 50 --log-every 10
tools/train/beats_train.py train --cache /work/data/beats --run /work/train-runs/beats --nets 4 --lr 2e-3 --batch 8 --frames 600 --threads 1 --validate-every 50 --log-every 10
tools/train/beats_train.py train --cache /work/data/beats --run /work/train-runs/beats --nets 3 --lr 2e-3 --batch 8 --frames 600 --threads 1 --validate-every 50 --log-every 10
tools/train/beats_train.py train --cache /work/data/beats --run /work/train-runs/beats --nets 7 --lr 2e-3 --batch 8 --frames 600 --threads 1 --validate-every 50 --log-every 10
tools/train/beats_train.py train --cache /work/data/beats --run /work/train-runs/beats --nets 0 --lr 2e-3 --batch 8 --frames 600 --threads 1 --validate-every 50 --log-every 10
tools/train/beats_train.py train --cache /work/data/beats --run /work/train-runs/beats --nets 6 --lr 2e-3 --batch 8 --frames 600 --threads 1 --validate-every 50 --log-every 10
tools/train/beats_train.py train --cache /work/data/beats --run /work/train-runs/beats --nets 2 --lr 2e-3 --batch 8 --frames 600 --threads 1 --validate-every 50 --log-every 10
tools/train/beats_train.py train --cache /work/data/beats --run /work/train-runs/beats --nets 5 --lr 2e-3 --batch 8 --frames 600 --threads 1 --validate-every 50 --log-every 10
tools/train/beats_train.py train --cache /work/data/beats --run /work/train-runs/beats --nets 1 --lr 2e-3 --batch 8 --frames 600 --threads 1 --validate-every 50 --log-every 10
tools/train/beats_train.py train --cache /work/data/beats --run /work/train-runs/beats --nets 4 --lr 2e-3 --batch 8 --frames 600 --threads 1 --validate-every 50 --log-every 10


# data commands:
tools/train/beats_train.py data --cache /work/data/beats --train-seeds 479 --held-out-seeds 1000000:1000024 --duration 30 --features-tool build/tools/features/ivorycanvas-features --processes 3
tools/train/beats_train.py data --cache /work/data/beats --train-seeds 0:480 --held-out-seeds 1000000:1000024 --duration 30 --features-tool build/tools/features/ivorycanvas-features --processes 4
tools/train/beats_train.py data --cache /work/data/beats --train-seeds 480:1400 --held-out-seeds 1000024:1000040 --duration 30 --features-tool /work/data/beats-bin/ivorycanvas-features --processes 2

# then copied to src/nn/weights/beat_networks.weights (beat_networks.cmd beside it).

# Held-out figures (seeds 1000000-1000023, mir_eval F-measure, 70 ms, the program's own tracker):
#   tools/train/beats_train.py validate --cache /work/data/beats --weights src/nn/weights/beat_networks.weights --features-tool build/tools/features/ivorycanvas-features
#   overall (24 clips): beat F 0.8671 downbeat F 0.7607 meter right 20/24
