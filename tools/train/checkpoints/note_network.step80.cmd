# Weights written by:
/usr/bin/python3 /work/main/tools/train/train.py export --checkpoint /work/train-runs/notes/run2/best.pt --out /work/train-runs/notes/run2/note_network.weights
# from a checkpoint trained by:
/usr/bin/python3 /work/main/tools/train/train.py train --cache /work/data/notes --run /work/train-runs/notes/run2 --batch 4 --validate-every 80 --log-every 10
# step 80, held-out onset F1 0.12615955473098328, training windows seen 320
