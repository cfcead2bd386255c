#!/usr/bin/python3
"""Writes a tiny image projector (a few kilobytes) that the real llama-server loads beside the tiny model, so
the server can be started with the command line every catalogue chat model has (a model and a projector).
Written with the server's own gguf library; no weights come from outside.

It is the simplest layout the server knows: a vision transformer of one block over 14-pixel patches of a
28-pixel picture, then a two-layer projection into the text model's width. Its weights are zeros: the
pictures it reads add nothing the tiny model attends to, so the model answers as it does without a picture.

Usage: make-tiny-projector.py TREE MODEL.gguf OUT.gguf
  TREE is the folder holding gguf-py/; MODEL is the tiny model, whose width the projection must end in.
"""
import argparse
import sys

import numpy as np

parser = argparse.ArgumentParser()
parser.add_argument("tree")
parser.add_argument("model")
parser.add_argument("out")
args = parser.parse_args()
sys.path.insert(0, f"{args.tree}/gguf-py")
import gguf  # noqa: E402  (the tree's own copy, found only after the path is known)

model = gguf.GGUFReader(args.model)
architecture = bytes(model.fields["general.architecture"].parts[-1]).decode("utf-8")
text_width = int(model.fields[f"{architecture}.embedding_length"].parts[-1][0])

IMAGE, PATCH = 28, 14
patches = (IMAGE // PATCH) ** 2
width, ff, hidden = 16, 24, 32
# The server runs every block but the last, so two blocks make one that is used.
blocks = 2

writer = gguf.GGUFWriter(args.out, "clip")
writer.add_name("morvo-tiny-projector")
writer.add_bool("clip.has_vision_encoder", True)
writer.add_string("clip.projector_type", "mlp")
writer.add_bool("clip.use_gelu", True)
writer.add_uint32("clip.vision.image_size", IMAGE)
writer.add_uint32("clip.vision.patch_size", PATCH)
writer.add_uint32("clip.vision.embedding_length", width)
writer.add_uint32("clip.vision.feed_forward_length", ff)
writer.add_uint32("clip.vision.block_count", blocks)
writer.add_uint32("clip.vision.projection_dim", text_width)
writer.add_uint32("clip.vision.attention.head_count", 1)
writer.add_float32("clip.vision.attention.layer_norm_epsilon", 1e-5)
writer.add_array("clip.vision.image_mean", [0.5, 0.5, 0.5])
writer.add_array("clip.vision.image_std", [0.5, 0.5, 0.5])

zeros = lambda *shape: np.zeros(shape, dtype=np.float32)
ones = lambda *shape: np.ones(shape, dtype=np.float32)
# gguf keeps numpy's row-major shape reversed: a matrix from `inputs` to `outputs` is (outputs, inputs) here.
writer.add_tensor("v.patch_embd.weight", zeros(width, 3, PATCH, PATCH).astype(np.float16))
writer.add_tensor("v.position_embd.weight", zeros(patches, width))
for block in range(blocks):
    prefix = f"v.blk.{block}"
    for name in ("attn_q", "attn_k", "attn_v", "attn_out"):
        writer.add_tensor(f"{prefix}.{name}.weight", zeros(width, width))
        writer.add_tensor(f"{prefix}.{name}.bias", zeros(width))
    for name in ("ln1", "ln2"):
        writer.add_tensor(f"{prefix}.{name}.weight", ones(width))
        writer.add_tensor(f"{prefix}.{name}.bias", zeros(width))
    writer.add_tensor(f"{prefix}.ffn_up.weight", zeros(ff, width))
    writer.add_tensor(f"{prefix}.ffn_up.bias", zeros(ff))
    writer.add_tensor(f"{prefix}.ffn_down.weight", zeros(width, ff))
    writer.add_tensor(f"{prefix}.ffn_down.bias", zeros(width))
writer.add_tensor("mm.0.weight", zeros(hidden, width))
writer.add_tensor("mm.0.bias", zeros(hidden))
writer.add_tensor("mm.2.weight", zeros(text_width, hidden))
writer.add_tensor("mm.2.bias", zeros(text_width))
writer.write_header_to_file()
writer.write_kv_data_to_file()
writer.write_tensors_to_file()
writer.close()
