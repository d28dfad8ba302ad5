#!/usr/bin/python3
"""Independent maker and reader of the encrypted credential file format.

Uses only Debian's python3-argon2 and python3-cryptography, not our code:

  credentials_fixture.py generate OUT_DIR
      writes the committed known-answer fixture (fixed key text, salt and
      nonce): kat.salt, kat.enc, kat.key.hex, kat.plain.json, kat.keytext,
      and under the same key kat-extra.enc (a record with a member we do not
      know) and kat-bad.enc (a plaintext that is not a valid record)
  credentials_fixture.py decrypt DIR KEY_TEXT
      checks the layout of DIR/.credentials.salt and DIR/.credentials.enc,
      decrypts, and prints the plaintext record
"""
import base64
import json
import os
import sys

from argon2.low_level import Type, hash_secret_raw
from cryptography.hazmat.primitives.ciphers.aead import AESGCM

KEY_TEXT = "alice:build-host:/home/alice/.config/tallowmere-ai"
SALT = bytes(range(32))
NONCE = bytes(range(0xA0, 0xAC))
PLAIN = {
    "openai_api_key": "sk-fixture-openai-\u00e9",
    "claude_api_key": None,
    "refresh_token": "rt-fixture",
    "cached_user_email": "alice@example.com",
    "cached_last_verified": "2026-01-02T03:04:05Z",
}


def derive(key_text, salt):
    return hash_secret_raw(key_text.encode("utf-8"), salt, time_cost=2, memory_cost=19456,
                           parallelism=1, hash_len=32, type=Type.ID, version=19)


def envelope(nonce, sealed):
    return json.dumps({"version": 1,
                       "nonce": base64.b64encode(nonce).decode(),
                       "ciphertext": base64.b64encode(sealed).decode()}, indent=2)


def generate(out):
    key = derive(KEY_TEXT, SALT)
    plain = json.dumps(PLAIN, separators=(",", ":"), ensure_ascii=False).encode("utf-8")
    sealed = AESGCM(key).encrypt(NONCE, plain, None)
    extra = dict(PLAIN, future_member="kept-by-nobody")
    extra_plain = json.dumps(extra, separators=(",", ":")).encode("utf-8")
    bad_plain = b'{"openai_api_key":"sk-LEAKCHECK-fixture","refresh_token":424242424242}'
    files = {
        "kat-extra.enc": envelope(bytes(12), AESGCM(key).encrypt(bytes(12), extra_plain, None)),
        "kat-bad.enc": envelope(bytes([1] * 12), AESGCM(key).encrypt(bytes([1] * 12), bad_plain, None)),
        "kat.salt": base64.b64encode(SALT).decode(),
        "kat.enc": envelope(NONCE, sealed),
        "kat.key.hex": key.hex(),
        "kat.plain.json": plain.decode("utf-8"),
        "kat.keytext": KEY_TEXT,
    }
    for name, text in files.items():
        with open(os.path.join(out, name), "w", encoding="utf-8", newline="") as f:
            f.write(text)


def decrypt(directory, key_text):
    with open(os.path.join(directory, ".credentials.salt"), "rb") as f:
        salt_text = f.read()
    if len(salt_text) != 44:
        sys.exit(f"salt file is {len(salt_text)} bytes, expected 44")
    salt = base64.b64decode(salt_text, validate=True)
    with open(os.path.join(directory, ".credentials.enc"), "rb") as f:
        raw = f.read()
    env = json.loads(raw)
    if list(env) != ["version", "nonce", "ciphertext"] or env["version"] != 1:
        sys.exit("envelope members or version wrong")
    nonce = base64.b64decode(env["nonce"], validate=True)
    sealed = base64.b64decode(env["ciphertext"], validate=True)
    if len(nonce) != 12:
        sys.exit("nonce is not 12 bytes")
    if raw.decode("utf-8") != envelope(nonce, sealed):
        sys.exit("envelope layout differs")
    plain = AESGCM(derive(key_text, salt)).decrypt(nonce, sealed, None)
    sys.stdout.write(plain.decode("utf-8"))


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "generate":
        generate(sys.argv[2])
    elif len(sys.argv) == 4 and sys.argv[1] == "decrypt":
        decrypt(sys.argv[2], sys.argv[3])
    else:
        sys.exit(__doc__)
