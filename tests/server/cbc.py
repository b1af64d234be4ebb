"""AES-128-CBC with zero fill, as the program speaks it, for the tests' side of the exchange.

Run as a program: cbc.py decrypt|encrypt KEY_HEX IV_HEX DATA_HEX prints the result in hex.
"""

import sys

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes


def encrypt(key, iv, plain):
    filled = plain + b"\0" * (-len(plain) % 16)
    encryptor = Cipher(algorithms.AES(key), modes.CBC(iv)).encryptor()
    return encryptor.update(filled) + encryptor.finalize()


def decrypt(key, iv, cipher):
    decryptor = Cipher(algorithms.AES(key), modes.CBC(iv)).decryptor()
    return decryptor.update(cipher) + decryptor.finalize()


if __name__ == "__main__":
    operation, key, iv, data = sys.argv[1:5]
    action = decrypt if operation == "decrypt" else encrypt
    print(action(bytes.fromhex(key), bytes.fromhex(iv), bytes.fromhex(data)).hex())
