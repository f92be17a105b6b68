mkdir folder.scene
