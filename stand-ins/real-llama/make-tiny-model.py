#!/usr/bin/python3
"""Writes a tiny llama model (about 35 MB, nearly all of it the vocabulary's two tables) whose answers are
fixed by hand-set weights, for tests against the real llama-server. Everything comes from the server's own
source tree: its gguf library, its qwen2 vocabulary and one of its chat templates. No weights come from
outside.

The model is one layer of one attention head over a small residual stream:
  - each token the model ever writes has a dimension of its own, and the output matrix maps that dimension to
    the token that follows it, so the model walks a fixed chain of tokens and then ends (end of text);
  - the attention head looks for two marker tokens in the prompt: the tools block of the template (then the
    first token after the prompt starts a tool call instead of the text answer) and a tool response (which
    outweighs the tools block, so after a tool's result the model answers in text instead of calling again).
Random weights would never produce a parseable tool call; these produce the same answer every time, at any
sampling temperature, because the winning logit leads by far.

Usage: make-tiny-model.py TREE OUT.gguf [--tool NAME] [--text T] [--after-tool T] [--context N] [--endless]
  TREE is the folder holding gguf-py/, models/ggml-vocab-qwen2.gguf and models/templates/.
"""
import argparse
import json
import re
import sys

import numpy as np

parser = argparse.ArgumentParser()
parser.add_argument("tree")
parser.add_argument("out")
parser.add_argument("--tool", default="clock", help="the tool the model calls when tools are offered")
parser.add_argument("--text", default="Hello from the tiny model, which streams its answer word by word.")
# Each byte has one token here and a token is written once: the texts share no punctuation.
parser.add_argument("--after-tool", default="All done now")
parser.add_argument("--context", type=int, default=8192)
# For a reply that is still streaming whenever a test acts on it: the text answer starts over instead of
# ending, until the context or the token budget is spent.
parser.add_argument("--endless", action="store_true")
args = parser.parse_args()
sys.path.insert(0, f"{args.tree}/gguf-py")
import gguf  # noqa: E402  (the tree's own copy, found only after the path is known)

TEMPLATE = "Qwen-Qwen2.5-7B-Instruct.jinja"
VOCAB = "ggml-vocab-qwen2.gguf"
vocab = gguf.GGUFReader(f"{args.tree}/models/{VOCAB}")
field = lambda name: vocab.fields[name]
tokens = [bytes(field("tokenizer.ggml.tokens").parts[i]).decode("utf-8") for i in field("tokenizer.ggml.tokens").data]
types = [int(field("tokenizer.ggml.token_type").parts[i][0]) for i in field("tokenizer.ggml.token_type").data]
ids = {piece: index for index, piece in enumerate(tokens)}
NORMAL = 1
EOS = int(field("tokenizer.ggml.eos_token_id").parts[-1][0])


def byte_level(text):
    """`text` as this byte-level vocabulary writes it: each byte as one printable character."""
    printable = list(range(ord("!"), ord("~") + 1)) + list(range(ord("\u00a1"), ord("\u00ac") + 1)) + list(
        range(ord("\u00ae"), ord("\u00ff") + 1))
    mapping, extra = {}, 0
    for byte in range(256):
        if byte in printable:
            mapping[byte] = chr(byte)
        else:
            mapping[byte] = chr(256 + extra)
            extra += 1
    return "".join(mapping[byte] for byte in text.encode("utf-8"))


# The template's generation prompt ends in a newline: the token every answer starts from. The markers are
# pieces the prompt holds only in those parts.
START = ids[byte_level("\n")]
TOOLS_MARKER = ids[byte_level(" Tools")]  # "# Tools" in the system text, only when tools are offered
RESPONSE_MARKER = ids[byte_level("_response")]  # "<tool_response>" around a tool's result


def spellings(text, used):
    """Every way to spell `text` with tokens outside `used`, none twice, longest pieces first."""
    if text == "":
        yield []
        return
    found = []
    for end in range(len(text), 0, -1):
        index = ids.get(byte_level(text[:end]))
        if index is not None and types[index] == NORMAL:
            found.append((index, end))
    for index, end in found:
        if index not in used:
            for rest in spellings(text[end:], used | {index}):
                yield [index] + rest


def chain_for(text, used):
    """The tokens that spell `text`, each used once in the whole model (a token's successor is fixed).
    Searched a run of letters or of other characters at a time, backing into earlier runs when a later one
    has no spelling left. Adds the tokens to `used`."""
    runs = re.findall(r" ?\w+| ?[^\w ]+| ", text)

    steps = [200000]

    def search(at, taken):
        steps[0] -= 1
        if steps[0] < 0:
            return None
        if at == len(runs):
            return []
        for spelling in spellings(runs[at], taken):
            rest = search(at + 1, taken | set(spelling))
            if rest is not None:
                return spelling + rest
        return None

    chain = search(0, frozenset(used))
    if chain is None:
        raise SystemExit(f"no spelling of {text!r} uses each token once")
    used.update(chain)
    return chain


used = {START, TOOLS_MARKER, RESPONSE_MARKER, EOS}
# The call in the template's own layout (newlines around the JSON, which the server's parser expects), spelled
# by hand: this vocabulary has one token per byte and few pieces with a quote, so a search would run out of
# quotes. Only the tool's name is searched for. The call takes no arguments.
markup = lambda pieces: [ids[byte_level(piece)] for piece in pieces]
opening = markup(["<", "tool", "_call", ">\n", '{"', "name", '":"'])
closing = markup(['","', "arguments", '":', "{}", "}\n", "</", "to", "ol", "_c", "all", ">"])
used.update(opening + closing)
chains = {"tool": opening + chain_for(args.tool, used) + closing}
chains["text"] = chain_for(args.text, used)
chains["after"] = chain_for(args.after_tool, used)
writers = sorted(set(t for chain in chains.values() for t in chain) | {START})

# Dimensions: one per written token, then the two markers, a constant, the two flags the head writes, and
# the one query and key meet on: the last rotary pair, whose rotation is negligible with a huge base.
dim_of = {token: i for i, token in enumerate(writers)}
TOOLS_DIM, RESPONSE_DIM, ONE_DIM, TOOLS_FLAG, RESPONSE_FLAG = range(len(writers), len(writers) + 5)
n_embd = ((len(writers) + 5 + 2 + 7) // 8) * 8
MEET_DIM = n_embd - 2
n_vocab = len(tokens)

embed = np.zeros((n_vocab, n_embd), dtype=np.float32)
embed[:, ONE_DIM] = 1.0
for token, dim in dim_of.items():
    embed[token, dim] = 1.0
embed[TOOLS_MARKER, TOOLS_DIM] = 1.0
embed[RESPONSE_MARKER, RESPONSE_DIM] = 1.0

# Attention (gguf stores each matrix as [out, in] rows). The query is constant; the key is large on the two
# markers and larger on a tool response, so the head reads the response when there is one. Each marker's
# value raises its own flag to about 1 (the layer norm scales a two-hot row by sqrt(n_embd / 2)).
unit = 1.0 / np.sqrt(n_embd / 2.0)
wq = np.zeros((n_embd, n_embd), dtype=np.float32)
wk = np.zeros((n_embd, n_embd), dtype=np.float32)
wv = np.zeros((n_embd, n_embd), dtype=np.float32)
wo = np.zeros((n_embd, n_embd), dtype=np.float32)
wq[MEET_DIM, ONE_DIM] = 4.0
wk[MEET_DIM, TOOLS_DIM] = 4.0
wk[MEET_DIM, RESPONSE_DIM] = 8.0
wv[TOOLS_FLAG, TOOLS_DIM] = unit
wv[RESPONSE_FLAG, RESPONSE_DIM] = unit
wo[TOOLS_FLAG, TOOLS_FLAG] = 1.0
wo[RESPONSE_FLAG, RESPONSE_FLAG] = 1.0

# Output: each written token leads to its successor and a chain's last token to the end of text, by a lead
# no flag can overturn. From the prompt's last token: the text answer, or the tool call when tools are
# offered, or the answer after a tool's result when there is one. Any other token ends the answer.
out = np.zeros((n_vocab, n_embd), dtype=np.float32)
out[EOS, ONE_DIM] = 2.0
for name, chain in chains.items():
    last = chain[0] if name == "text" and args.endless else EOS
    for current, following in zip(chain, chain[1:] + [last]):
        out[following, dim_of[current]] += 40.0
out[chains["text"][0], dim_of[START]] += 6.0
out[chains["tool"][0], TOOLS_FLAG] += 12.0
out[chains["after"][0], RESPONSE_FLAG] += 24.0

n_ff = 8
writer = gguf.GGUFWriter(args.out, "llama")
writer.add_name("morvo-tiny")
writer.add_context_length(args.context)
writer.add_embedding_length(n_embd)
writer.add_block_count(1)
writer.add_feed_forward_length(n_ff)
writer.add_head_count(1)
writer.add_head_count_kv(1)
writer.add_rope_dimension_count(n_embd)
writer.add_rope_freq_base(1e12)
writer.add_layer_norm_rms_eps(1e-5)
writer.add_vocab_size(n_vocab)
writer.add_file_type(gguf.LlamaFileType.MOSTLY_F16)
# The vocabulary file's tokenizer, as it is; only the chat template is the one chosen here.
for key, value in vocab.fields.items():
    if key.startswith("tokenizer.") and key != "tokenizer.chat_template":
        writer.add_key_value(key, value.contents(), value.types[0], value.types[-1] if len(value.types) > 1 else None)
with open(f"{args.tree}/models/templates/{TEMPLATE}", encoding="utf-8") as template:
    writer.add_chat_template(template.read())

ones = np.ones(n_embd, dtype=np.float32)
writer.add_tensor("token_embd.weight", embed.astype(np.float16))
writer.add_tensor("output_norm.weight", ones)
writer.add_tensor("output.weight", out.astype(np.float16))
writer.add_tensor("blk.0.attn_norm.weight", ones)
writer.add_tensor("blk.0.attn_q.weight", wq)
writer.add_tensor("blk.0.attn_k.weight", wk)
writer.add_tensor("blk.0.attn_v.weight", wv)
writer.add_tensor("blk.0.attn_output.weight", wo)
writer.add_tensor("blk.0.ffn_norm.weight", ones)
writer.add_tensor("blk.0.ffn_gate.weight", np.zeros((n_ff, n_embd), dtype=np.float32))
writer.add_tensor("blk.0.ffn_up.weight", np.zeros((n_ff, n_embd), dtype=np.float32))
writer.add_tensor("blk.0.ffn_down.weight", np.zeros((n_embd, n_ff), dtype=np.float32))
writer.write_header_to_file()
writer.write_kv_data_to_file()
writer.write_tensors_to_file()
writer.close()
print(json.dumps({"dims": n_embd, "text": args.text, "tool": args.tool, "afterTool": args.after_tool}))
