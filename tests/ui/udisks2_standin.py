'''A stand-in for UDisks2 on a private bus: the block devices, partitions and
tables given as parameters, and Block.OpenDevice answered with a descriptor of
a file standing in for the device (or refused, as polkit refuses).

parameters: {"blocks": [{"name", "device", "size", "backing", optional
"table": "dos"|"gpt", "partition": {"number", "offset", "type", "table"},
"idtype", "mounts": [...], "refuse": true}]}
'''

import os

import dbus

import dbusmock

SYSTEM_BUS = True
BUS_NAME = 'org.freedesktop.UDisks2'
MAIN_OBJ = '/org/freedesktop/UDisks2'
IS_OBJECT_MANAGER = True

PREFIX = 'org.freedesktop.UDisks2.'
BLOCKS = '/org/freedesktop/UDisks2/block_devices/'


def byte_string(text):
    return dbus.Array([dbus.Byte(b) for b in text.encode() + b'\0'], signature='y')


def open_device(backing, refuse):
    def method(self, mode, options):
        if refuse:
            raise dbus.exceptions.DBusException('Not authorized to perform operation',
                                                name=PREFIX + 'Error.NotAuthorizedDismissed')
        self.opened = getattr(self, 'opened', []) + [str(mode)]
        flags = os.O_RDWR if mode == 'rw' else os.O_RDONLY
        return dbus.types.UnixFd(os.open(backing, flags))
    return method


def load(mock, parameters):
    for block in parameters.get('blocks', []):
        path = BLOCKS + block['name']
        mock.AddObject(path, PREFIX + 'Block', {
            'Device': byte_string(block['device']),
            'Size': dbus.UInt64(block['size']),
            'IdType': block.get('idtype', ''),
            'Drive': dbus.ObjectPath('/'),
        }, [])
        obj = dbusmock.get_object(path)
        obj.AddMethod(PREFIX + 'Block', 'OpenDevice', 'sa{sv}', 'h',
                      open_device(block['backing'], block.get('refuse', False)))
        if 'table' in block:
            obj.AddProperties(PREFIX + 'PartitionTable', {'Type': block['table'],
                                                          'Partitions': dbus.Array([], signature='o')})
        if 'partition' in block:
            p = block['partition']
            obj.AddProperties(PREFIX + 'Partition', {
                'Number': dbus.UInt32(p['number']),
                'Offset': dbus.UInt64(p['offset']),
                'Size': dbus.UInt64(block['size']),
                'Type': p['type'],
                'Table': dbus.ObjectPath(BLOCKS + p['table']),
                'IsContainer': p.get('container', False),
            })
        if 'mounts' in block:
            obj.AddProperties(PREFIX + 'Filesystem', {
                'MountPoints': dbus.Array([byte_string(m) for m in block['mounts']], signature='ay'),
            })
